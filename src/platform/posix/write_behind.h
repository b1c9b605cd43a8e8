// Writing behind the decoder: a second thread writes one block of a file while the first fills
// the next, so the kernel's copy of the bytes into the file overlaps the decoding. The thread
// is made with the kernel's own calls (clone, futex), no thread library; where the processor's
// calls are not written for it, or the kernel refuses the thread, every write stays on the one
// thread as before.
#pragma once

#include "platform/types.h"

// Starts the writer on the first call; true while it runs. Never in a child the process forked
// (the thread stays behind in its parent).
bool write_behind_ready();
// Hands `bytes` to the writer, to be written to `fd` in full; they are its until
// write_behind_wait returns. At most one block is in flight: write_behind_wait comes first.
void write_behind_post(int fd, const u8* bytes, u32 length);
// Waits until the block handed over last is written (at once when there is none). False when
// that block could not be written whole; the failure is reported once.
bool write_behind_wait();
// Waits as write_behind_wait does, but leaves a failure to be reported by it.
void write_behind_idle();
// True makes write_behind_ready answer false from then on, as where no thread can be had.
void write_behind_off_for_tests(bool off);
