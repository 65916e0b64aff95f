// Reader of the pixel file: the "pixel" header check and read_list, which reads
// one list into the pixel list x_c, y_c (common/shared_state.h) from the stream fp.
//
// Format: the word "pixel"; then per list a header word (any, discarded) and the
// list number, the pixels as pairs "x y" in chain order, and a terminator pair
// whose x is -1 and whose y is -1 for the last list. Tokens are separated by any
// run of blanks, tabs, CR, LF, VT or FF; line breaks carry no meaning. Every value
// is stored as its low 16 bits (signed), so an x of 65535 is a terminator too.
#pragma once

namespace arcseg {

enum read_status : int {
  read_ok = 0,
  read_unexpected_end = 1,  // the file ends before a terminator or a promised list
  read_bad_number = 2,      // a token that is not a number where one is due
};

// Starts reading the stream fp from its beginning and checks its first word:
// true only if it is exactly "pixel".
bool check_header();

// Reads the next list. On read_ok the pixel list holds it, *count_out its number of
// pixels (after the closing-pixel rule), *end_flag_out is 1 for the last list and
// *list_number_out the list number. Prints "list: %d " and "pixels: %d" (and
// "removing duplicating end pixel") as progress. On an error nothing is promised
// about the outputs; an open progress line is ended with a newline first.
read_status read_list(int* count_out, int* end_flag_out, int* list_number_out);

// The one-line message for a failed read.
const char* read_status_message(read_status status);

}  // namespace arcseg
