// A second, self-contained implementation of the GTE's calculation commands,
// entered through gteDoCOP2 with a whole command word. It keeps its own
// arithmetic (exact 64-bit accumulation, the divisor limited rather than the
// quotient) and its own FLAG constants, and shares nothing with the live GTE
// beyond the register file.
#include "gte.h"
#include "regfile.h"

namespace {

// ---- register views ---------------------------------------------------------

inline psxCp2Word* cp2d() { return psxRegs->CP2D; }
inline psxCp2Word* cp2c() { return psxRegs->CP2C; }
// The limiters OR bits in here and gteDoCOP2 clears the word once per command, so bits from all
// passes of a triple command add up.
inline u32& FLAG() { return psxRegs->CP2C[31].d; }

inline s32 IRs(int n) { return (s16)cp2d()[8 + n].w.l; }  // IR0..IR3, low half
// Writes the whole word, so a negative value is stored sign-extended, while IRs reads back just
// the low half.
inline void setIR(int n, s32 v) { cp2d()[8 + n].d = (u32)v; }
inline s32 MACs(int n) { return (s32)cp2d()[24 + n].d; }  // MAC0..MAC3
inline void setMAC(int n, s32 v) { cp2d()[24 + n].d = (u32)v; }
inline u8 colourByte(int c) {  // R, G, B of RGBC for c = 1, 2, 3
  const psxCp2Word& w = cp2d()[6];
  return c == 1 ? w.b.l : c == 2 ? w.b.h : w.b.h2;
}

inline s32 low32(s64 v) { return (s32)(u32)(u64)v; }
// The shift is done unsigned because the value may be negative.
inline s64 shiftUp(s64 v, int n) { return (s64)((u64)v << n); }

// ---- pointer tables ---------------------------------------------------------
// Built from psxRegs on every call, so they always follow the register file
// in use.

constexpr u16 n_zm = 0;
constexpr u32 n_zc = 0;
// Zero matrix and zero vector in the same pointer form as the real ones, so selector 3 of MVMVA
// needs no special case in matrixVector.
const u16* const p_n_zm[9] = {&n_zm, &n_zm, &n_zm, &n_zm, &n_zm, &n_zm, &n_zm, &n_zm, &n_zm};
const u32* const p_n_zc[3] = {&n_zc, &n_zc, &n_zc};

// p_p_n_mx and p_p_n_cv point at arrays inside the same object. A copied table would still refer
// to the original, so it is filled in place and passed on by reference.
struct RavokTables {
  const u16* p_n_vx[3];
  const u16* p_n_vy[3];
  const u16* p_n_vz[3];
  const u16* p_n_rm[9];
  const u16* p_n_lm[9];
  const u16* p_n_cm[9];
  const u32* p_n_tr[3];
  const u32* p_n_bk[3];
  const u32* p_n_fc[3];
  const u16* const* p_p_n_mx[4];
  const u32* const* p_p_n_cv[4];
};

// Nine 16-bit elements lie two to a control word, even ones in the low half. Element 5 is the high
// half of word base + 2; element 8 is the low half of base + 4.
void buildMatrix(const u16* table[9], int base) {
  for (int e = 0; e < 9; e++) {
    psxCp2Word& w = cp2c()[base + e / 2];
    table[e] = (e & 1) ? &w.w.h : &w.w.l;
  }
}

void buildTables(RavokTables& t) {
  for (int n = 0; n < 3; n++) {
    t.p_n_vx[n] = &cp2d()[2 * n].w.l;
    t.p_n_vy[n] = &cp2d()[2 * n].w.h;
    t.p_n_vz[n] = &cp2d()[2 * n + 1].w.l;
  }
  buildMatrix(t.p_n_rm, 0);
  buildMatrix(t.p_n_lm, 8);
  buildMatrix(t.p_n_cm, 16);
  for (int n = 0; n < 3; n++) {
    // Each vector sits in the three control words after its five-word matrix: 5 to 7, 13 to 15 and
    // 21 to 23.
    t.p_n_tr[n] = &cp2c()[5 + n].d;
    t.p_n_bk[n] = &cp2c()[13 + n].d;
    t.p_n_fc[n] = &cp2c()[21 + n].d;
  }
  t.p_p_n_mx[0] = t.p_n_rm;
  t.p_p_n_mx[1] = t.p_n_lm;
  t.p_p_n_mx[2] = t.p_n_cm;
  t.p_p_n_mx[3] = p_n_zm;
  t.p_p_n_cv[0] = t.p_n_tr;
  t.p_p_n_cv[1] = t.p_n_bk;
  t.p_p_n_cv[2] = t.p_n_fc;
  t.p_p_n_cv[3] = p_n_zc;
}

struct RavokCall {
  u32 gteop;
  int n_sf;  // 0 or 12
  RavokTables t;
};

// ---- limiters ----------------------------------------------------------------

inline s32 LIM(s32 n_value, s32 n_max, s32 n_min, u32 n_flag) {
  // Values equal to a bound pass without raising the flag.
  if (n_value > n_max) {
    FLAG() |= n_flag;
    return n_max;
  }
  if (n_value < n_min) {
    FLAG() |= n_flag;
    return n_min;
  }
  return n_value;
}

// Flags an out-of-range value but returns it unchanged; the callers that store it then cut it to
// 32 bits with low32.
inline s64 BOUNDS(s64 n_value, s64 n_max, u32 n_maxflag, s64 n_min, u32 n_minflag) {
  if (n_value > n_max) FLAG() |= n_maxflag;
  else if (n_value < n_min) FLAG() |= n_minflag;
  return n_value;
}

constexpr s64 kMax32 = 0x7fffffff;
constexpr s64 kMin32 = -0x80000000LL;
constexpr u32 kMacMaxFlag[4] = {1, 0x40000000, 0x20000000, 0x10000000};
constexpr u32 kMacMinFlag[4] = {1, 0x08000000, 0x04000000, 0x02000000};
constexpr u32 kIrFlag[4] = {0, 0x81000000, 0x80800000, 0x80400000};

// MACn (n = 1..3) from an exact sum, overflow tested after the shift.
inline void storeMac(int n, s64 shifted) {
  // The register gets the wrapped low 32 bits, not a saturated value: 0x80000000 sets the maximum
  // flag and reads back as negative.
  setMAC(n, low32(BOUNDS(shifted, kMax32, kMacMaxFlag[n], kMin32, kMacMinFlag[n])));
}

inline s64 bounds0(s64 v) { return BOUNDS(v, kMax32, 1, kMin32, 1); }

}  // namespace

// Keeps the divisor above zero and the quotient small. With H = 0x100, a depth of 0x40 is not
// above 0x80, so the flag is set and 0x80 is returned, giving a quotient of 0x20000 in
// perspectivePass. The last line covers H of 0 or 1, where half of H is zero.
u32 Lm_E(u32 n_z) {
  u32 h = (u32)cp2c()[26].w.l >> 1;
  if (n_z > h) return n_z;
  FLAG() |= 0x80020000;
  return h ? h : 1;
}

namespace {

// ---- stages --------------------------------------------------------------------

void irLimit(s32 n_min) {
  // Works from the MACs, so all three must be stored first. n_min is 0 where negative results must
  // be cut off, otherwise -0x8000.
  for (int n = 1; n <= 3; n++) setIR(n, LIM(MACs(n), 0x7fff, n_min, kIrFlag[n]));
}

void matrixVector(const u16* const* m, s32 v1, s32 v2, s32 v3, const u32* const* t, int shift) {
  for (int i = 0; i < 3; i++) {
    // The translation is raised by 12 bits to match the products of 4.12 matrix elements, and the
    // sum is shifted down once at the end. Translation 1, element 0x1000 and component 5 give 4096
    // + 20480, which is 6 after a shift of 12.
    s64 sum = shiftUp((s32)*t[i], 12) + (s64)(s16)*m[3 * i] * v1 + (s64)(s16)*m[3 * i + 1] * v2 +
              (s64)(s16)*m[3 * i + 2] * v3;
    storeMac(i + 1, sum >> shift);
  }
}

void lightStage(const RavokCall& k, int vertex) {
  s64 vx = (s16)*k.t.p_n_vx[vertex], vy = (s16)*k.t.p_n_vy[vertex], vz = (s16)*k.t.p_n_vz[vertex];
  for (int i = 0; i < 3; i++) {
    const u16* const* l = k.t.p_n_lm;
    s64 sum = (s16)*l[3 * i] * vx + (s16)*l[3 * i + 1] * vy + (s16)*l[3 * i + 2] * vz;
    // Three 16-bit products shifted by 12 fit easily in 32 bits, so no overflow test is needed.
    setMAC(i + 1, low32(sum >> 12));
  }
  irLimit(0);
}

// The back colour enters zero-extended here.
void colourMatrixStage(const RavokCall& k) {
  // The input is whatever IR1 to IR3 hold: the result of lightStage, or for CC and CDP the values
  // present when the command starts.
  s64 ir1 = IRs(1), ir2 = IRs(2), ir3 = IRs(3);
  for (int i = 0; i < 3; i++) {
    const u16* const* c = k.t.p_n_cm;
    s64 sum = (s64)((u64)*k.t.p_n_bk[i] << 12) + (s16)*c[3 * i] * ir1 + (s16)*c[3 * i + 1] * ir2 +
              (s16)*c[3 * i + 2] * ir3;
    storeMac(i + 1, sum >> 12);
  }
  irLimit(0);
}

// Multiplies the light by the RGBC colour and moves the product towards the far colour by IR0 /
// 4096. IR 0x1000 and colour 0x80 give 0x800; with far colour 0 and IR0 0x800 the result is 0x400.
void litDepthCue(const RavokCall& k) {
  s64 ir0 = IRs(0);
  for (int c = 1; c <= 3; c++) {
    s32 p = IRs(c) * (s32)colourByte(c);
    s32 fc = (s32)*k.t.p_n_fc[c - 1];
    // The subtraction is unsigned so that an extreme far colour wraps. Limiting the difference
    // raises the same flag as limiting IR itself.
    s32 t = LIM((s32)((u32)fc - (u32)(p >> 8)), 0x7fff, -0x8000, kIrFlag[c]);
    storeMac(c, (shiftUp(p, 4) + ir0 * t) >> 12);
  }
  irLimit(0);
}

void colourMultiply() {
  // IR 0x1000 stands for full light: with colour 0x80 the MAC becomes 0x800, which colourPush
  // turns back into 0x80.
  for (int c = 1; c <= 3; c++) setMAC(c, (IRs(c) * (s32)colourByte(c)) >> 8);
  irLimit(0);
}

// Moves the three-entry colour queue along before writing the newest entry. The channels come from
// the MACs, not the limited IRs: 0x800 becomes 0x80, while 0x1000 becomes 0x100 and is limited to
// 0xff with its flag. The top byte is taken over from RGBC.
void colourPush() {
  psxCp2Word* d = cp2d();
  d[20].d = d[21].d;
  d[21].d = d[22].d;
  d[22].b.l = (u8)LIM(MACs(1) >> 4, 0xff, 0, 0x200000);
  d[22].b.h = (u8)LIM(MACs(2) >> 4, 0xff, 0, 0x100000);
  d[22].b.h2 = (u8)LIM(MACs(3) >> 4, 0xff, 0, 0x80000);
  d[22].b.h3 = d[6].b.h3;
}

// ---- commands ------------------------------------------------------------------

void perspectivePass(const RavokCall& k, int vertex, bool testScreenSums) {
  psxCp2Word* d = cp2d();
  psxCp2Word* c = cp2c();
  matrixVector(k.t.p_n_rm, (s16)*k.t.p_n_vx[vertex], (s16)*k.t.p_n_vy[vertex],
               (s16)*k.t.p_n_vz[vertex], k.t.p_n_tr, 12);
  irLimit(-0x8000);
  // The depth queue has four entries and must move before the new depth goes into register 19,
  // which the division below reads.
  d[16].w.l = d[17].w.l;
  d[17].w.l = d[18].w.l;
  d[18].w.l = d[19].w.l;
  d[19].w.l = (u16)LIM(MACs(3), 0xffff, 0, 0x80040000);
  d[12].d = d[13].d;
  d[13].d = d[14].d;
  // H / Z as a 16.16 ratio: H 0x100 and depth 0x200 give 0x8000, so an IR1 of 100 lands 50 pixels
  // from the screen offset.
  u32 q = ((u32)c[26].w.l << 16) / Lm_E(d[19].w.l);
  s64 sx = (s64)(s32)c[24].d + (s64)IRs(1) * q;
  // This can only set a MAC0 overflow flag; the coordinate is computed the same way with or
  // without it.
  if (testScreenSums) bounds0(sx);
  d[14].w.l = (u16)LIM(low32(sx >> 16), 0x3ff, -0x400, 0x80004000);
  s64 sy = (s64)(s32)c[25].d + (s64)IRs(2) * q;
  if (testScreenSums) bounds0(sy);
  d[14].w.h = (u16)LIM(low32(sy >> 16), 0x3ff, -0x400, 0x80002000);
  s64 dq = (s64)(s32)c[28].d + (s64)(s16)c[27].w.l * q;
  // MAC0 and IR0 are overwritten by each pass, so after RTPT they belong to the last vertex.
  setMAC(0, low32(bounds0(dq)));
  setIR(0, LIM(MACs(0) >> 12, 0xfff, 0, 0x1000));
}

void opRTPS(const RavokCall& k) { perspectivePass(k, 0, true); }

void opRTPT(const RavokCall& k) {
  for (int n_pass = 0; n_pass < 3; n_pass++) perspectivePass(k, n_pass, false);
}

void opNCLIP(const RavokCall&) {
  psxCp2Word* d = cp2d();
  s64 sx0 = (s16)d[12].w.l, sy0 = (s16)d[12].w.h;
  s64 sx1 = (s16)d[13].w.l, sy1 = (s16)d[13].w.h;
  s64 sx2 = (s16)d[14].w.l, sy2 = (s16)d[14].w.h;
  // Twice the signed area of the screen triangle. Points (0,0), (4,0), (0,3) give 12; swapping two
  // points changes the sign, and points on one line give 0.
  s64 sum = sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1;
  setMAC(0, low32(bounds0(sum)));
}

void averageZ(s64 zsf, int first) {
  psxCp2Word* d = cp2d();
  s64 sum = 0;
  // The scale factor carries the division by the number of depths. Three depths of 768 with a
  // factor of 1365 sum to 3144960, which is 767 after the shift by 12.
  for (int n = first; n <= 3; n++) sum += zsf * d[16 + n].w.l;
  setMAC(0, low32(bounds0(sum)));
  d[7].w.l = (u16)LIM(MACs(0) >> 12, 0xffff, 0, 0x80040000);
}

void opAVSZ3(const RavokCall&) { averageZ((s16)cp2c()[29].w.l, 1); }
void opAVSZ4(const RavokCall&) { averageZ((s16)cp2c()[30].w.l, 0); }

void opOP(const RavokCall& k) {
  // The diagonal of the rotation matrix serves as a vector, and the MACs receive its cross product
  // with IR1 to IR3.
  s64 d1 = (s16)*k.t.p_n_rm[0], d2 = (s16)*k.t.p_n_rm[4], d3 = (s16)*k.t.p_n_rm[8];
  s64 ir1 = IRs(1), ir2 = IRs(2), ir3 = IRs(3);
  storeMac(1, (ir3 * d2 - ir2 * d3) >> k.n_sf);
  storeMac(2, (ir1 * d3 - ir3 * d1) >> k.n_sf);
  storeMac(3, (ir2 * d1 - ir1 * d2) >> k.n_sf);
  irLimit(-0x8000);
}

void opSQR(const RavokCall& k) {
  // A 16-bit square is at most 0x40000000, so the MAC cannot overflow, but IR can saturate: 200
  // squared is 40000 and is limited to 0x7fff when sf is 0, or gives 9 when sf is 1.
  for (int n = 1; n <= 3; n++) setMAC(n, (IRs(n) * IRs(n)) >> k.n_sf);
  irLimit(0);
}

void opMVMVA(const RavokCall& k) {
  u32 mx = (k.gteop >> 17) & 3, v = (k.gteop >> 15) & 3, cv = (k.gteop >> 13) & 3;
  int n_lm = (k.gteop >> 10) & 1;
  u16 n_v1, n_v2, n_v3;
  // Vector selector 3 takes IR1 to IR3 in place of a vertex.
  if (v == 3) {
    n_v1 = cp2d()[9].w.l;
    n_v2 = cp2d()[10].w.l;
    n_v3 = cp2d()[11].w.l;
  } else {
    n_v1 = *k.t.p_n_vx[v];
    n_v2 = *k.t.p_n_vy[v];
    n_v3 = *k.t.p_n_vz[v];
  }
  const u16* const* p_n_mx = k.t.p_p_n_mx[mx];
  const u32* const* p_n_cv = k.t.p_p_n_cv[cv];
  matrixVector(p_n_mx, (s16)n_v1, (s16)n_v2, (s16)n_v3, p_n_cv, k.n_sf);
  irLimit(n_lm ? 0 : -0x8000);
}

void opGPF(const RavokCall& k) {
  for (int n = 1; n <= 3; n++) setMAC(n, (IRs(0) * IRs(n)) >> k.n_sf);
  irLimit(-0x8000);
  colourPush();
}

void opGPL(const RavokCall& k) {
  for (int n = 1; n <= 3; n++)
    storeMac(n, (shiftUp(MACs(n), k.n_sf) + (s64)IRs(0) * IRs(n)) >> k.n_sf);
  irLimit(-0x8000);
  colourPush();
}

void depthCueColour(const RavokCall& k, const u8 col[3]) {
  s64 ir0 = IRs(0);
  for (int c = 1; c <= 3; c++) {
    s32 fc = (s32)*k.t.p_n_fc[c - 1];
    // The byte is scaled by 16 to the far colour's units; the shift by 16 below is that scale plus
    // the 12 fraction bits. Colour 0x80, far colour 0 and IR0 0x800 give MAC 0x400, pushed as
    // 0x40.
    s32 t = LIM((s32)((u32)fc - ((u32)col[c - 1] << 4)), 0x7fff, -0x8000, kIrFlag[c]);
    storeMac(c, (((s64)col[c - 1] << 16) + ir0 * t) >> 12);
  }
  irLimit(-0x8000);
  colourPush();
}

void opDPCS(const RavokCall& k) {
  const u8 col[3] = {colourByte(1), colourByte(2), colourByte(3)};
  depthCueColour(k, col);
}

void opDPCT(const RavokCall& k) {
  for (int n_pass = 0; n_pass < 3; n_pass++) {
    // Each pass reads the oldest queue entry, and the push at its end brings the next original
    // colour into that place. After three passes all three have been replaced in order.
    const psxCp2Word& rgb0 = cp2d()[20];
    const u8 col[3] = {rgb0.b.l, rgb0.b.h, rgb0.b.h2};
    depthCueColour(k, col);
  }
}

void opINTPL(const RavokCall& k) {
  s64 ir0 = IRs(0);
  const s32 ir[3] = {IRs(1), IRs(2), IRs(3)};
  for (int c = 1; c <= 3; c++) {
    s32 fc = (s32)*k.t.p_n_fc[c - 1];
    // IR 100 and far colour 300 with IR0 0x800 give 200, half way between them.
    s32 t = LIM((s32)((u32)fc - (u32)ir[c - 1]), 0x7fff, -0x8000, kIrFlag[c]);
    storeMac(c, (shiftUp(ir[c - 1], 12) + ir0 * t) >> 12);
  }
  irLimit(-0x8000);
  colourPush();
}

void opNCS(const RavokCall& k) {
  lightStage(k, 0);
  colourMatrixStage(k);
  colourPush();
}

void opNCT(const RavokCall& k) {
  // Three pushes fill the whole colour queue, leaving vertex 0 oldest and vertex 2 newest.
  for (int n_pass = 0; n_pass < 3; n_pass++) {
    lightStage(k, n_pass);
    colourMatrixStage(k);
    colourPush();
  }
}

void opNCCS(const RavokCall& k) {
  lightStage(k, 0);
  colourMatrixStage(k);
  colourMultiply();
  colourPush();
}

void opNCCT(const RavokCall& k) {
  for (int n_pass = 0; n_pass < 3; n_pass++) {
    lightStage(k, n_pass);
    colourMatrixStage(k);
    colourMultiply();
    colourPush();
  }
}

void opCC(const RavokCall& k) {
  colourMatrixStage(k);
  colourMultiply();
  colourPush();
}

void opNCDS(const RavokCall& k) {
  lightStage(k, 0);
  colourMatrixStage(k);
  // Must follow the colour matrix, whose limited IRs it scales, and come before the push, which
  // reads its MACs.
  litDepthCue(k);
  colourPush();
}

void opNCDT(const RavokCall& k) {
  for (int n_pass = 0; n_pass < 3; n_pass++) {
    lightStage(k, n_pass);
    colourMatrixStage(k);
    litDepthCue(k);
    colourPush();
  }
}

void opCDP(const RavokCall& k) {
  colourMatrixStage(k);
  litDepthCue(k);
  colourPush();
}

using RavokOp = void (*)(const RavokCall&);

// Indexed by the low six bits of the command word; a null entry marks a number that gteDoCOP2
// ignores.
constexpr RavokOp kRavokOps[64] = {
    nullptr, opRTPS,  nullptr, nullptr, nullptr, nullptr, opNCLIP, nullptr,  // 0x00
    nullptr, nullptr, nullptr, nullptr, opOP,    nullptr, nullptr, nullptr,  // 0x08
    opDPCS,  opINTPL, opMVMVA, opNCDS,  opCDP,   nullptr, opNCDT,  nullptr,  // 0x10
    nullptr, nullptr, nullptr, opNCCS,  opCC,    nullptr, opNCS,   nullptr,  // 0x18
    opNCT,   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x20
    opSQR,   nullptr, opDPCT,  nullptr, nullptr, opAVSZ3, opAVSZ4, nullptr,  // 0x28
    opRTPT,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x30
    nullptr, nullptr, nullptr, nullptr, nullptr, opGPF,   opGPL,   opNCCT,   // 0x38
};

// Only OP, SQR, MVMVA, GPF and GPL read sf; the rest shift by 12.
constexpr bool readsSf(u32 funct) {
  return funct == 0x0C || funct == 0x28 || funct == 0x12 || funct == 0x3D || funct == 0x3E;
}

}  // namespace

void gteDoCOP2(u32 gteop) {
  u32 funct = gteop & 0x3f;
  RavokOp op = kRavokOps[funct];
  // Leaves before FLAG is cleared, so an unknown command changes no register.
  if (!op) return;
  RavokCall k;
  k.gteop = gteop;
  // Bit 19 selects a shift of 0 or 12.
  k.n_sf = readsSf(funct) ? 12 * (int)((gteop >> 19) & 1) : 12;
  buildTables(k.t);
  FLAG() = 0;
  op(k);
}
