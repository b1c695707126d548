/* A deterministic workload that the guest program runs on the emulated
 * processor and the host test runs natively: an array filled from a linear
 * congruential generator, sorted by a recursive quicksort, then folded into a
 * checksum with divisions, shifts and byte accesses. Plain C, no library. */
#ifndef CORVANE_GUEST_WORKLOAD_H
#define CORVANE_GUEST_WORKLOAD_H

typedef unsigned int wl_u32;

enum { WL_COUNT = 600 };

static wl_u32 wl_next(wl_u32* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 7;
}

static void wl_swap(int* a, int* b) {
  int t = *a;
  *a = *b;
  *b = t;
}

static void wl_quicksort(int* a, int lo, int hi) {
  while (lo < hi) {
    int pivot = a[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) wl_swap(&a[i++], &a[j--]);
    }
    /* Recurse into the smaller side, loop over the larger. */
    if (j - lo < hi - i) {
      wl_quicksort(a, lo, j);
      lo = i;
    } else {
      wl_quicksort(a, i, hi);
      hi = j;
    }
  }
}

/* Returns the checksum; `a` holds WL_COUNT ints of scratch. */
static wl_u32 wl_run(int* a, wl_u32 seed, wl_u32 divisor) {
  wl_u32 state = seed;
  wl_u32 sum = 0x811C9DC5u;
  int i;
  for (i = 0; i < WL_COUNT; i++) a[i] = (int)(wl_next(&state) ^ (state << 13));
  wl_quicksort(a, 0, WL_COUNT - 1);

  for (i = 0; i < WL_COUNT; i++) {
    wl_u32 v = (wl_u32)a[i];
    const unsigned char* bytes = (const unsigned char*)&a[i];
    if (i > 0 && a[i - 1] > a[i]) return 0xBAD00000u | (wl_u32)i; /* not sorted */
    sum ^= bytes[1] | ((wl_u32)bytes[3] << 8);
    sum = (sum << 5) | (sum >> 27);
    sum += v / divisor + (wl_u32)(a[i] % (int)divisor);
    sum ^= (wl_u32)(((long long)a[i] * 3) >> 17);
  }
  return sum;
}

#endif
