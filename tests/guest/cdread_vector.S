# The disc-reading program's exception handler, reached from the jump the
# program stores at 0x80000080: saves what C code may change, calls
# cd_interrupt, and returns to EPC with the status stack popped.
	.set	noreorder
	.set	noat
	.text
	.globl	cd_exception
cd_exception:
	addiu	$sp, $sp, -96
	sw	$1, 16($sp)
	sw	$2, 20($sp)
	sw	$3, 24($sp)
	sw	$4, 28($sp)
	sw	$5, 32($sp)
	sw	$6, 36($sp)
	sw	$7, 40($sp)
	sw	$8, 44($sp)
	sw	$9, 48($sp)
	sw	$10, 52($sp)
	sw	$11, 56($sp)
	sw	$12, 60($sp)
	sw	$13, 64($sp)
	sw	$14, 68($sp)
	sw	$15, 72($sp)
	sw	$24, 76($sp)
	sw	$25, 80($sp)
	sw	$31, 84($sp)
	mfhi	$26
	sw	$26, 88($sp)
	mflo	$26
	sw	$26, 92($sp)
	jal	cd_interrupt
	nop
	lw	$26, 92($sp)
	nop
	mtlo	$26
	lw	$26, 88($sp)
	nop
	mthi	$26
	lw	$1, 16($sp)
	lw	$2, 20($sp)
	lw	$3, 24($sp)
	lw	$4, 28($sp)
	lw	$5, 32($sp)
	lw	$6, 36($sp)
	lw	$7, 40($sp)
	lw	$8, 44($sp)
	lw	$9, 48($sp)
	lw	$10, 52($sp)
	lw	$11, 56($sp)
	lw	$12, 60($sp)
	lw	$13, 64($sp)
	lw	$14, 68($sp)
	lw	$15, 72($sp)
	lw	$24, 76($sp)
	lw	$25, 80($sp)
	lw	$31, 84($sp)
	addiu	$sp, $sp, 96
	mfc0	$26, $14
	nop
	jr	$26
	rfe
