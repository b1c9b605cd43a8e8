// Installers for tests: a payload behind a stand-in stub of zeros or behind the real stub.
#pragma once

#include <string>

#include "pack/payload_writer.h"

// A header whose texts and intro picture are easy to recognise.
pack::HeaderFields sample_header();

// An intro picture whose every cell differs from its neighbours in character and attribute,
// with bit 7 set in some attributes.
std::array<std::uint8_t, 4000> sample_intro();

// A stand-in stub of 16,000 bytes that begins as an ELF program does, so the packing tool takes
// it; listing, testing and extracting never run it.
pack::Bytes stand_in_stub();

// A stand-in image of `stub_size` zero bytes followed by the payload.
pack::Bytes image_with_payload(std::size_t stub_size, const pack::Bytes& payload);

// An installer changed by a test as a careless packer would have written it: its trailing
// record (the last 24 bytes) made again over the changed bytes, so the change reaches the
// checks behind the whole-file one.
pack::Bytes resealed(pack::Bytes installer);
