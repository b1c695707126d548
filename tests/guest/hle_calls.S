# BIOS calls of the guest test programs for the HLE BIOS: each jumps to the
# A0, B0 or C0 vector with the call number in t1, as the console's libraries
# do; the arguments stay in a0-a3 and the call returns to the caller's ra.
	.set	noreorder
	.text

	.macro	call vector, number, name
	.globl	\name
	.type	\name, @function
\name:
	li	$t2, \vector
	jr	$t2
	li	$t1, \number
	.endm

	call 0xA0, 0x13, bios_setjmp
	call 0xA0, 0x14, bios_longjmp
	call 0xA0, 0x10, bios_atoi
	call 0xA0, 0x15, bios_strcat
	call 0xA0, 0x17, bios_strcmp
	call 0xA0, 0x19, bios_strcpy
	call 0xA0, 0x1B, bios_strlen
	call 0xA0, 0x1E, bios_strchr
	call 0xA0, 0x23, bios_strtok
	call 0xA0, 0x25, bios_toupper
	call 0xA0, 0x27, bios_bcopy
	call 0xA0, 0x2A, bios_memcpy
	call 0xA0, 0x2B, bios_memset
	call 0xA0, 0x2D, bios_memcmp
	call 0xA0, 0x2F, bios_rand
	call 0xA0, 0x33, bios_malloc
	call 0xA0, 0x37, bios_calloc
	call 0xA0, 0x39, bios_InitHeap
	call 0xA0, 0x3F, bios_printf
	call 0xA0, 0x3E, bios_puts
	call 0xA0, 0x3C, bios_putchar
	call 0xA0, 0x42, bios_Load
	call 0xA0, 0x43, bios_Exec
	call 0xA0, 0x44, bios_FlushCache
	call 0xA0, 0x51, bios_LoadExec
	call 0xA0, 0x72, bios_96_remove
	call 0xA0, 0x00, bios_open
	call 0xA0, 0x01, bios_lseek
	call 0xA0, 0x02, bios_read
	call 0xA0, 0x03, bios_write
	call 0xA0, 0x04, bios_close
	call 0xB0, 0x02, bios_SetRCnt
	call 0xB0, 0x04, bios_StartRCnt
	call 0xB0, 0x08, bios_OpenEvent
	call 0xB0, 0x0B, bios_TestEvent
	call 0xB0, 0x0C, bios_EnableEvent
	call 0xB0, 0x12, bios_InitPAD
	call 0xB0, 0x13, bios_StartPAD
	call 0xB0, 0x17, bios_ReturnFromException
	call 0xB0, 0x19, bios_HookEntryInt
	call 0xB0, 0x42, bios_firstfile
	call 0xB0, 0x5B, bios_ChangeClearPAD
	call 0xC0, 0x0A, bios_ChangeClearRCnt

# The critical-section system calls (a0 = 1 enters, a0 = 2 leaves).
	.globl	bios_EnterCriticalSection
bios_EnterCriticalSection:
	li	$a0, 1
	syscall
	jr	$ra
	nop

	.globl	bios_ExitCriticalSection
bios_ExitCriticalSection:
	li	$a0, 2
	syscall
	jr	$ra
	nop
