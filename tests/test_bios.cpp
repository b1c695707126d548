// The HLE BIOS's services called directly, as the trap dispatch calls them.
#include <gtest/gtest.h>

#include "bios.h"
#include "fake_link.h"

u8 fakePad1StartPoll(s32 pad) CORVANE_FAKE_OF(_Z14PAD1_startPolli);
u8 fakePad1Poll(u8 value) CORVANE_FAKE_OF(_Z9PAD1_pollh);
u8 fakePad2StartPoll(s32 pad) CORVANE_FAKE_OF(_Z14PAD2_startPolli);
u8 fakePad2Poll(u8 value) CORVANE_FAKE_OF(_Z9PAD2_pollh);
void fakeSaveMcd(char* mcd, char* data, u32 adr, s32 size) CORVANE_FAKE_OF(_Z7SaveMcdPcS_ji);
s32 fakeSelectGame() CORVANE_FAKE_OF(_Z10SelectGamev);
s32 fakeLoadCdrom() CORVANE_FAKE_OF(_Z9LoadCdromv);
u8 fakePad1StartPoll(s32) { return 0xFF; }
u8 fakePad1Poll(u8) { return 0xFF; }
u8 fakePad2StartPoll(s32) { return 0xFF; }
u8 fakePad2Poll(u8) { return 0xFF; }
void fakeSaveMcd(char*, char*, u32, s32) {}
s32 fakeSelectGame() { return 0; }
s32 fakeLoadCdrom() { return 0; }
