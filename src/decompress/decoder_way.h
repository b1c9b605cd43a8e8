// Which of the block decoder's two ways a build has: the compact one alone
// (VANTREL_COMPACT_DECODER=1, the DOS program), the fast one alone (VANTREL_FAST_DECODER=1, the
// POSIX stub), or both (the libraries that tests and the packing tool link). The build defines
// the one it wants; both are 0 everywhere else, so that every test of them reads a value.
#pragma once

#ifndef VANTREL_COMPACT_DECODER
#define VANTREL_COMPACT_DECODER 0
#endif
#ifndef VANTREL_FAST_DECODER
#define VANTREL_FAST_DECODER 0
#endif
static_assert(!(VANTREL_COMPACT_DECODER && VANTREL_FAST_DECODER), "a build has one way or both");
