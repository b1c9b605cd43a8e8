// The POSIX stand-in for DOS and the BIOS, as tests and tools reach it beyond the core's own
// interface: every piece's own header. The pieces themselves include only what lies below them.
#pragma once

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/file_info.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/keys.h"
#include "platform/posix/start.h"
#include "platform/posix/video.h"
