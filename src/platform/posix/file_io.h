// Files opened for reading by DOS path or as the program's own file: reads, seeks, the program
// file's read-ahead and the line reader. The services themselves are declared in
// platform/platform.h.
#pragma once

#include "platform/platform.h"

// A host descriptor as a DOS file handle. DOS handles are 16-bit: a descriptor beyond them is
// closed and no_file returned, as is a failed open's negative descriptor.
FileHandle handle_of_descriptor(int fd);
// No program file read ahead and no text file read by lines.
void file_io_reset();
