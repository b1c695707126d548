# The serial-port guest's interrupt handling, without a BIOS: a vector that
# main copies to 0x80000080, and the handler it jumps to. The handler takes
# only the serial port's request: it acknowledges it in I_STAT and at the
# port (keeping the port's other control bits), counts it in sio_irqs and
# returns. k0 and k1 are the only registers it touches.
	.set	noreorder
	.text

	.globl	sio_vector
	.globl	sio_vector_end
sio_vector:
	j	sio_handler
	nop
sio_vector_end:

sio_handler:
	lui	$k0, 0x1f80
	lw	$k1, 0x1070($k0)		# I_STAT
	nop
	andi	$k1, $k1, 0x80
	beqz	$k1, 1f
	nop
	li	$k1, -129		# every bit but the serial port's
	sw	$k1, 0x1070($k0)
	lhu	$k1, 0x104a($k0)		# the port's control register
	nop
	ori	$k1, $k1, 0x10		# acknowledge
	sh	$k1, 0x104a($k0)
	lui	$k0, %hi(sio_irqs)
	lw	$k1, %lo(sio_irqs)($k0)
	nop
	addiu	$k1, $k1, 1
	sw	$k1, %lo(sio_irqs)($k0)
1:
	mfc0	$k0, $14			# EPC
	nop
	jr	$k0
	rfe
