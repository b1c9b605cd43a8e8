// The DOS program's arguments, from its PSP's command tail.
#pragma once

// The program's arguments: its own path, then the words of the command tail.
char** dos_arguments(char* program_path);
