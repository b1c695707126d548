// The guest test programs of the HLE BIOS: the BIOS calls (hle_calls.S) and
// the RAM mailbox where each program leaves its results for the test.
#pragma once

typedef unsigned int u32;

// Volatile keeps the stores in program order, so a host that sees the done word in word 0 finds
// the earlier results already written.
#define MAILBOX ((volatile u32*)0x801F0000)
// Word 0 of the mailbox: 0 while the program runs, then this.
#define MAILBOX_DONE 0xD0E5D0E5u

int bios_setjmp(u32* buf);
void bios_longjmp(u32* buf, int value);
int bios_atoi(const char* s);
char* bios_strcat(char* d, const char* s);
int bios_strcmp(const char* a, const char* b);
char* bios_strcpy(char* d, const char* s);
int bios_strlen(const char* s);
char* bios_strchr(const char* s, int c);
char* bios_strtok(char* s, const char* delim);
int bios_toupper(int c);
void bios_bcopy(const void* src, void* dst, u32 n);
void* bios_memcpy(void* d, const void* s, u32 n);
void* bios_memset(void* d, int c, u32 n);
int bios_memcmp(const void* a, const void* b, u32 n);
int bios_rand(void);
void* bios_malloc(u32 n);
void* bios_calloc(u32 n, u32 size);
void bios_InitHeap(void* addr, u32 size);
void bios_printf(const char* fmt, ...);
void bios_puts(const char* s);
void bios_putchar(int c);
int bios_Load(const char* name, u32* block);
int bios_Exec(u32* block, u32 arg0, u32 arg1);
void bios_FlushCache(void);
int bios_LoadExec(const char* name, u32 stackBase, u32 stackSize);
void bios_96_remove(void);
int bios_open(const char* name, u32 mode);
int bios_lseek(int fd, int offset, int whence);
int bios_read(int fd, void* buf, u32 n);
int bios_write(int fd, const void* buf, u32 n);
int bios_close(int fd);
void bios_SetRCnt(u32 counter, u32 target, u32 spec);
int bios_StartRCnt(u32 counter);
u32 bios_OpenEvent(u32 desc, u32 spec, u32 mode, void (*handler)(void));
int bios_TestEvent(u32 event);
int bios_EnableEvent(u32 event);
int bios_InitPAD(void* buf1, u32 len1, void* buf2, u32 len2);
void bios_StartPAD(void);
void bios_ReturnFromException(void);
void bios_HookEntryInt(u32* buf);
void* bios_firstfile(const char* pattern, void* entry);
void bios_ChangeClearPAD(int value);
u32 bios_ChangeClearRCnt(u32 counter, u32 flag);
int bios_EnterCriticalSection(void);  // 1 when interrupts were on
void bios_ExitCriticalSection(void);
