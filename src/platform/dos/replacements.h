// Files written whole or not at all, and the temporary files that an early end must not leave
// behind.
#pragma once

// Has an early end remove the temporary file of every replacement still open.
void dos_replacements_start();
