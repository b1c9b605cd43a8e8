// The services the installer's core takes from its host: memory, text video memory and the
// video BIOS, the console, and DOS file services. The POSIX layer emulates them; a DOS layer
// provides the real ones. Everything here is callable from freestanding code.
#pragma once

#include "platform/types.h"

// ---- Memory -------------------------------------------------------------------------------
// Blocks of up to 60000 bytes. A null result means the block could not be obtained.
void* mem_alloc(u32 size);
void mem_free(void* block);
// Blocks of any size, where the host has them (POSIX); always null on DOS, which needs none.
void* mem_alloc_large(u32 size);
void mem_free_large(void* block);

// Ends the program at once with a one-line message on standard error and the terminal
// restored. Used where the run cannot go on, such as a block that a window needs.
[[noreturn]] void platform_fatal(const char* message);

// ---- Text video -----------------------------------------------------------------------------
// The text screen: 80 columns by 25 rows of cells, row after row.
constexpr i16 screen_width = 80;
constexpr i16 screen_height = 25;
// One byte of character and one of attribute a cell: the screen's whole video memory, and the
// payload's intro picture.
constexpr u16 screen_bytes = screen_width * screen_height * 2;

// The BIOS data area's video mode byte (0040:0049): 7 for monochrome text, 3 for colour.
u8 bios_video_mode();
// Text video memory at a real-mode segment (B000h or B800h), as a pointer to its first byte.
// Each segment holds at least screen_bytes bytes.
u8* video_memory(u16 segment);

// Video BIOS services (interrupt 10h, page 0).
void bios_set_blink(bool on);
void bios_set_cursor_shape(u8 start, u8 end);
void bios_get_cursor_shape(u8* start, u8* end);
void bios_get_cursor_pos(u8* col, u8* row);

// ---- Console ----------------------------------------------------------------------------------
// Blanks the screen in the console's text attribute and homes the cursor.
void console_clear();
// Kind 0 hides the cursor; kind 2 gives the normal underline cursor.
void console_cursor(int kind);
// Places the cursor at a 1-based column (1-80) and row (1-25); off-screen positions are ignored.
void console_goto(int col, int row);
// Waits for one key without echo: a character key is its code 0-255, a key without a character
// arrives as 0 and then its scan code on the next call. Whatever changed on the screen is shown
// before the wait.
u8 console_read_key();
// From now on the end of redirected input reads as Escape instead of ending the run: every file
// is installed, and what is left (the read-me) is only for the user to leave. The first such end
// is told on standard error with `message`, which says where it came.
void input_end_leaves(const char* message);
// Shows what changed on the screen while no key is read: at most every 50 ms unless `now`.
// Direct video memory needs nothing of the kind.
void display_refresh(bool now);
// Formats like printf for %s %c %d %u %-Ns %% and writes the text at the cursor the way DOS
// standard output does: CR, LF, wrap after column 79, scroll at the bottom row.
void console_print(const char* format, ...);

// ---- DOS file services --------------------------------------------------------------------------
using FileHandle = i16;
constexpr FileHandle no_file = -1;

// Opens the program's own file by the path handed to the run as its first argument.
FileHandle file_open_program(const char* program_path);
// Opens a file by DOS path ("C:\DIR\NAME.EXT", or relative to the current drive and directory)
// for reading as raw bytes.
FileHandle file_open_read(const char* dos_path);
// Bytes read (0 at the end of the file), or -1 on an error.
i32 file_read(FileHandle file, void* buffer, u32 count);
// 1 when a byte was read, 0 at the end of the file, -1 on an error.
i32 file_read_byte(FileHandle file, u8* byte);
// Reads at most limit - 1 characters, ending early after a line feed (which it keeps), and
// terminates them. Returns how many were read: 0 at the end of the file or on an error.
i32 file_read_line(FileHandle file, char* buffer, u32 limit);
bool file_seek_start(FileHandle file, u32 offset);
bool file_seek_forward(FileHandle file, u32 distance);
bool file_position(FileHandle file, u32* offset);
void file_close(FileHandle file);

// Attributes of a path (DOS's read-only 0x01, directory 0x10); false when it does not exist.
bool file_get_attributes(const char* dos_path, u16* attributes);
// Sets a path's attributes; 0 makes a read-only file writable again.
bool file_set_attributes(const char* dos_path, u16 attributes);
bool dir_create(const char* dos_path);
// Removes an empty directory (DOS function 3Ah).
bool dir_remove(const char* dos_path);
// Free bytes on drive `drive` (1 for A:, 3 for C:, 0 for the current drive), saturated to 32
// bits; 0 for a drive that does not exist.
u32 disk_free(u8 drive);
// Opens an existing file for reading and writing, as raw bytes.
FileHandle file_open_update(const char* dos_path);
// Sets the file's DOS date and time (local time).
bool file_set_datetime(FileHandle file, u16 date, u16 time);
// The current drive (0 for A:) and the current directory of a drive, as DOS keeps them.
void set_current_drive(u8 drive);
u8 current_drive();
// The current directory of drive `drive` (0 for the current drive, 1 for A:) as DOS function 47h
// gives it: no drive, no leading backslash, "" at the root. False for a drive that does not
// exist or a directory that does not fit in `capacity`.
bool current_directory(u8 drive, char* dos_path, u32 capacity);
bool change_directory(const char* dos_path);

// Writing a file whole or not at all: the bytes go to a new temporary file beside the target,
// which takes the target's place only when committed. An existing target that is read-only, or
// a directory, cannot be replaced (no_file), as DOS cannot create over it.
FileHandle file_create_replacement(const char* dos_target_path);
// Whether the replacements created from now on are programs: on POSIX made with mode 0777 less
// the umask instead of 0666 less the umask (DOS files have no such mode); and whether they keep
// out of a name that another program makes while they are written (the policy "never"), the
// commit then failing with that file standing as it was.
void replacement_options(bool executable, bool keep_newcomers);
// The size a replacement will have once written whole: the file system may set the space aside
// as the writes come. A hint only; a disk without the room shows it in the writes.
void file_expect_size(FileHandle file, u32 size);
// Bytes written, or -1 on an error; fewer than `count` means the disk is full.
i32 file_write(FileHandle file, const void* buffer, u32 count);
// Closes the temporary file and puts it in the target's place. False when that fails; the
// temporary file is then gone and the target as it was.
bool file_commit_replacement(FileHandle file);
// Closes and removes the temporary file; the target stays as it was.
void file_discard_replacement(FileHandle file);

// ---- Host names ---------------------------------------------------------------------------------
// A payload may carry the names a POSIX host keeps (long names, case, modes, exact dates, links)
// beside its 8.3 ones. Where the host keeps them, the installer installs those: by paths of the
// payload's own bytes, levels joined by '/', relative to the destination, none "." or "..".
// Every level is reached beneath the destination without following a symbolic link, so
// nothing is ever written through one. DOS keeps none of them, and its build makes no call
// of these.

// A mode (permission bits, 0777 at most) and a modification time in UTC, to the nanosecond.
struct HostStamp {
    u16 mode;
    u32 seconds_low;
    i32 seconds_high;
    u32 nanoseconds;
};
enum HostEntry : u8 { host_absent = 0, host_file = 1, host_link = 2, host_other = 3 };

// Holds the destination (a DOS path, made ready) open for the calls below; false when it
// cannot be opened, or on DOS.
bool host_names_begin(const char* dos_destination);
void host_names_end();
// What stands at `path`: nothing, a regular file, a symbolic link, or anything else (a folder, a
// device).
HostEntry host_entry(const char* path);
// Makes the folder; true also where a folder (not a link) stands there already.
bool host_make_folder(const char* path);
// The replacement file_create_replacement makes next is, whatever DOS path it is given, the file
// at `path` (which must stay as it is until then): only a regular file there may be replaced,
// and the file gets `stamp` before it takes its name, so it appears whole. So a file of host
// names is written by the same extraction as every other. A null `path` takes the request back.
void host_replacement_next(const char* path, const HostStamp& stamp);
// Makes a symbolic link of `target`'s text, in place of a link or file there (never of a
// folder), and gives the link its time.
bool host_make_link(const char* path, const char* target, const HostStamp& stamp);
// A folder's mode and time, set through the folder opened without following a link.
bool host_set_folder(const char* path, const HostStamp& stamp);

// ---- Command line ------------------------------------------------------------------------------
// DOS takes options as /L, /T DIR, ... besides the --forms; POSIX words beginning with '/' are
// paths.
extern const bool slash_options;
// Writes `text` (code page 437) and a line end to standard output (1) or standard error (2), as
// a program run from a script prints; the screen is not touched. Control characters show as '?',
// so names read from a payload cannot steer a terminal.
void stream_line(u16 handle, const char* text);
// Writes "NAME: text" on standard error, NAME being what the platform's own one-line messages
// go under.
void stream_error(const char* text);
// The processor and system this installer runs on, as --info names it.
extern const char* const platform_architecture;
// From now on nothing is drawn and keys, for an overwrite question, come as bytes: the run goes
// on without the screen.
void run_without_screen();
// The host's words for why the file service that failed last failed ("Permission denied"): the
// error number's text on POSIX, DOS's error code's on DOS. Asked right after the failure, since
// the next call may fail for its own reasons; the text lives as long as the program.
const char* platform_last_error();
// True when standard error is not where the screen is drawn (a log, or no screen at all): a
// message box's text and its reason can go there too, without marring the screen.
bool error_stream_apart();
// True when nothing drawn reaches the user (POSIX with standard output not a terminal).
bool screen_unseen();
// True when keys come from a user at a terminal or console, not from a file or a pipe.
bool keys_from_terminal();
// Whether a destination may be a host path (POSIX): a payload's host destination is then what
// the prompt offers and edits.
extern const bool host_destinations;
// Makes `path` (a host path on POSIX, "~/", "$HOME/" and "${HOME}/" from the home directory; a
// DOS path on DOS) the destination, creating on POSIX its missing levels, and stores its DOS form
// (at most `capacity` bytes). False when it cannot be had; the caller still makes a DOS path's
// missing levels.
bool target_prepare(const char* path, char* dos_path, u32 capacity);
// Takes back the levels target_prepare made, for a destination that is refused after all.
void target_abandon();
// False, after a line on standard error naming it, when the environment names a drive directory
// that is not an existing directory: files must not go anywhere else instead.
bool drives_ready();

// ---- Programs ---------------------------------------------------------------------------------
// Starts the program at `dos_path` (a file the installation wrote) with `arguments`, in the
// current drive and directory, and waits for it to end. No shell comes between: on POSIX the
// arguments are split into words as split_arguments splits them and the terminal is the
// program's while it runs; on DOS they are the program's command tail as written, and a .BAT
// file runs through COMMAND.COM /C. Returns its exit status (0-255; 128 + N for a POSIX program
// ended by signal N), or -1 when it could not be started.
i16 program_run(const char* dos_path, const char* arguments);

// ---- Program lifecycle ------------------------------------------------------------------------
// Prepares the host and returns the arguments for the run: the first is the path of the
// program's own file, the others are the program's own.
char** platform_start(int argc, char** argv);
// Shows the final screen, puts the host back as it was found, and returns the exit status.
int platform_finish(int status);
// The processor and system the installer was built for, as --version names them ("x86-64
// Linux"); nullptr where the version needs no such word (DOS has one processor).
const char* platform_system_name();
