// Private to the game: the digest of the generic shape files, shared by the
// start-up check and the build's digest tool, which links the core library
// but not the reference value.
#pragma once

// The seven shape files every bike row names, in the order they are digested.
extern const char* const generic_shape_files[7];

// The RIPEMD-160, as 40 lower-case hex digits, of the seven files' bytes one
// after another, read through the data layer ('@' names) as the game finds
// them; a file that does not open adds nothing. The number of files that
// opened.
int generic_shapes_digest_of_data(char hex[41]);

// The reference digest of the shipped files, defined in the small library
// made from the header the build writes after packing them.
extern const char* const generic_shapes_digest;
