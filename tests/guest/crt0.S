# Entry of the guest test programs: call main, then spin at `halt` (the first
# address after the call's delay slot, 0x80010008) with main's result in v0.
	.set	noreorder
	.section .text.start, "ax"
	.globl	_start
_start:
	jal	main
	nop
halt:
	b	halt
	nop
