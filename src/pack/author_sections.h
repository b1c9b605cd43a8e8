// What an author asks of the installer beyond its files (a version, a licence to accept, a
// program to run after), as the sections of the folder table carry it.
#pragma once

#include "pack/folders.h"
#include "pack/manifest.h"

namespace pack {

// The sections for what `author` asks; none where it asks nothing.
TableSections author_sections(const AuthorFields& author);

// What the sections of a payload ask, as author_sections wrote it; what a section lacks stays
// empty.
AuthorFields author_fields(const TableSections& sections);

} // namespace pack
