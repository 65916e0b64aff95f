// The compiled part of the Python package arcseg: conversions between numpy
// arrays and the library's pixels and records, around the library's public API
// (and arcseg-edges' edge chains where OpenCV is found). The package's
// __init__.py gives the documented calls; the names here are its private ones.
//
// Records become rows of a numpy structured array whose layout is record_row
// below; descriptions read back from a file become rows of described_row, and
// the ellipses found in chains rows of detection_row. Many
// chains are described with the interpreter's lock released, on as many threads
// as asked for, one segmenter each.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arcseg/arcseg.h"
#include "arcseg/ellipses.h"

#ifdef ARCSEG_PYTHON_EDGES
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "edge_chains.h"
#include "pixel_file_writer.h"
#endif

namespace py = pybind11;

namespace {

// ---- the record arrays ----

// One kept record as a row of the structured array: every field of its line in
// the description file, then what the file rounds away or leaves out. first and
// last are 0-based pixel indices in the chain, as in the C++ record.
constexpr std::size_t kind_length = 7;  // "ellipse"
// All members are 4 bytes wide or arrays of 4-byte units, so the struct has no padding: 28 bytes
// of kind and 22 numbers make 116 bytes. Whole rows are copied into numpy memory with memcpy and
// read back through a cast, so a member changed here needs the same change in record_fields,
// as_row and as_record.
struct record_row {
  char32_t kind[kind_length];  // "ellipse" or "line" (numpy "<U7")
  std::int32_t first, last;
  float significance;
  std::int32_t centre_x, centre_y, first_x, first_y, last_x, last_y;
  float major, minor, rotation;
  std::int32_t direction;
  float exact_x, exact_y, fit_a, fit_b, fit_rotation, t_start, t_end, arc_length, deviation;
};
// numpy stores each character of a "<U7" field as a 4-byte code point, so kind can only be shared
// with it if char32_t has that size. Alignment 4 rules out a member that would bring padding into
// the row.
static_assert(sizeof(char32_t) == 4 && alignof(record_row) == 4);

// One record as read back from a description file: the values its line holds,
// in the line's order. Packed to 4 bytes, so that the row has no gaps (numpy
// reads the doubles wherever they lie).
#pragma pack(push, 4)
struct described_row {
  // Seven code points with no terminator: "ellipse" fills them all, and a shorter name is followed
  // by zeros.
  char32_t kind[kind_length];
  double significance;
  std::int32_t centre_x, centre_y, first_x, first_y, last_x, last_y;
  double major, minor, rotation;
  std::int32_t direction;
};
#pragma pack(pop)
// 28 bytes of kind, 8 of significance, 24 of coordinates, 24 of axes and rotation and 4 of
// direction. With natural alignment, 4 bytes would be added before significance and 4 at the end,
// giving 96.
static_assert(sizeof(described_row) == 88);

// Field name, numpy format, offset.
struct field {
  const char* name;
  const char* format;
  std::size_t offset;
};

// The offset comes from the struct itself, so moving a member needs no edit in the tables below.
// The format is written by hand and has to match the member's type and size, since nothing checks
// one against the other.
#define ARCSEG_FIELD(type, member, name, format) field{name, format, offsetof(type, member)}

// The order of this list is the order of the fields Python sees, whatever the order of the
// struct's members. The names are part of the Python side's interface; they need not equal the
// member names.
const std::vector<field>& record_fields() {
  static const std::vector<field> fields{
      ARCSEG_FIELD(record_row, kind, "kind", "<U7"),
      ARCSEG_FIELD(record_row, first, "first", "<i4"),
      ARCSEG_FIELD(record_row, last, "last", "<i4"),
      ARCSEG_FIELD(record_row, significance, "significance", "<f4"),
      ARCSEG_FIELD(record_row, centre_x, "centre_x", "<i4"),
      ARCSEG_FIELD(record_row, centre_y, "centre_y", "<i4"),
      ARCSEG_FIELD(record_row, first_x, "first_x", "<i4"),
      ARCSEG_FIELD(record_row, first_y, "first_y", "<i4"),
      ARCSEG_FIELD(record_row, last_x, "last_x", "<i4"),
      ARCSEG_FIELD(record_row, last_y, "last_y", "<i4"),
      ARCSEG_FIELD(record_row, major, "major", "<f4"),
      ARCSEG_FIELD(record_row, minor, "minor", "<f4"),
      ARCSEG_FIELD(record_row, rotation, "rotation", "<f4"),
      ARCSEG_FIELD(record_row, direction, "direction", "<i4"),
      ARCSEG_FIELD(record_row, exact_x, "exact_x", "<f4"),
      ARCSEG_FIELD(record_row, exact_y, "exact_y", "<f4"),
      ARCSEG_FIELD(record_row, fit_a, "fit_a", "<f4"),
      ARCSEG_FIELD(record_row, fit_b, "fit_b", "<f4"),
      ARCSEG_FIELD(record_row, fit_rotation, "fit_rotation", "<f4"),
      ARCSEG_FIELD(record_row, t_start, "t_start", "<f4"),
      ARCSEG_FIELD(record_row, t_end, "t_end", "<f4"),
      ARCSEG_FIELD(record_row, arc_length, "arc_length", "<f4"),
      ARCSEG_FIELD(record_row, deviation, "deviation", "<f4"),
  };
  return fields;
}

// The doubles lie at offsets that are not multiples of 8, significance at 28 and major at 60. That
// is why the dtype is built with explicit offsets.
const std::vector<field>& described_fields() {
  static const std::vector<field> fields{
      ARCSEG_FIELD(described_row, kind, "kind", "<U7"),
      ARCSEG_FIELD(described_row, significance, "significance", "<f8"),
      ARCSEG_FIELD(described_row, centre_x, "centre_x", "<i4"),
      ARCSEG_FIELD(described_row, centre_y, "centre_y", "<i4"),
      ARCSEG_FIELD(described_row, first_x, "first_x", "<i4"),
      ARCSEG_FIELD(described_row, first_y, "first_y", "<i4"),
      ARCSEG_FIELD(described_row, last_x, "last_x", "<i4"),
      ARCSEG_FIELD(described_row, last_y, "last_y", "<i4"),
      ARCSEG_FIELD(described_row, major, "major", "<f8"),
      ARCSEG_FIELD(described_row, minor, "minor", "<f8"),
      ARCSEG_FIELD(described_row, rotation, "rotation", "<f8"),
      ARCSEG_FIELD(described_row, direction, "direction", "<i4"),
  };
  return fields;
}

// One ellipse found in chains (arcseg::ellipse_detection), its supporting records
// apart.
struct detection_row {
  // The two 4-byte counts, arcs and pixels, stand side by side so that together they fill 8 bytes
  // and score stays aligned without padding: 48 + 4 + 4 + 16 = 72. detect_ellipses fills this
  // struct by position, so the order of the members matters there.
  double centre_x, centre_y, major, minor, rotation, coverage;
  std::int32_t arcs;
  std::int32_t pixels;
  double score, rms;
};
static_assert(sizeof(detection_row) == 72);

// pixels comes last for Python although it lies at offset 52, before score at 56 and rms at 64.
// numpy accepts fields whose offsets do not ascend.
const std::vector<field>& detection_fields() {
  static const std::vector<field> fields{
      ARCSEG_FIELD(detection_row, centre_x, "centre_x", "<f8"),
      ARCSEG_FIELD(detection_row, centre_y, "centre_y", "<f8"),
      ARCSEG_FIELD(detection_row, major, "major", "<f8"),
      ARCSEG_FIELD(detection_row, minor, "minor", "<f8"),
      ARCSEG_FIELD(detection_row, rotation, "rotation", "<f8"),
      ARCSEG_FIELD(detection_row, coverage, "coverage", "<f8"),
      ARCSEG_FIELD(detection_row, arcs, "arcs", "<i4"),
      ARCSEG_FIELD(detection_row, score, "score", "<f8"),
      ARCSEG_FIELD(detection_row, rms, "rms", "<f8"),
      ARCSEG_FIELD(detection_row, pixels, "pixels", "<i4"),
  };
  return fields;
}

#undef ARCSEG_FIELD

// Builds the dtype from numpy's dictionary form, which takes the offsets as given instead of
// laying the fields out itself. itemsize is the size of the C++ struct, so that the step from row
// to row is the same on both sides, which the memcpy in rows_array needs.
py::dtype make_dtype(const std::vector<field>& fields, std::size_t itemsize) {
  py::list names, formats, offsets;
  for (const field& f : fields) {
    names.append(f.name);
    formats.append(f.format);
    offsets.append(f.offset);
  }
  py::dict layout;
  layout["names"] = names;
  layout["formats"] = formats;
  layout["offsets"] = offsets;
  layout["itemsize"] = itemsize;
  return py::dtype::from_args(layout);
}

// The two dtypes, made once when the module is loaded and kept for the
// interpreter's lifetime (deliberately never released: they outlive the module).
PyObject* record_dtype_object = nullptr;
PyObject* described_dtype_object = nullptr;
PyObject* detection_dtype_object = nullptr;

// Borrowing takes a new reference for the returned object, so that dropping it leaves the module's
// own reference in place. The pointer is null until the module's initialisation has set it, and
// the count may only be changed with the interpreter's lock held.
py::dtype record_dtype() { return py::reinterpret_borrow<py::dtype>(record_dtype_object); }
py::dtype described_dtype() { return py::reinterpret_borrow<py::dtype>(described_dtype_object); }
py::dtype detection_dtype() { return py::reinterpret_borrow<py::dtype>(detection_dtype_object); }

// Writes the name and fills the rest with zeros, which numpy drops when it reads the string:
// "line" takes 4 places and leaves 3 zeros, "ellipse" takes all 7. A name longer than kind_length
// would be written past the array.
void set_kind(char32_t (&kind)[kind_length], bool ellipse) {
  const char* name = ellipse ? "ellipse" : "line";
  std::size_t i = 0;
  for (; name[i] != '\0'; ++i) kind[i] = static_cast<char32_t>(name[i]);
  for (; i < kind_length; ++i) kind[i] = 0;
}

// The inverse of as_record, field for field; a field added to one belongs in the other, or a
// record loses it on its way through Python. Uses no Python object, so it can run with the
// interpreter's lock released.
record_row as_row(const arcseg::record& r) {
  record_row row{};
  set_kind(row.kind, r.kind == arcseg::record_kind::ellipse);
  row.first = r.first_index;
  row.last = r.last_index;
  row.significance = r.significance;
  row.centre_x = r.centre_x;
  row.centre_y = r.centre_y;
  row.first_x = r.first_x;
  row.first_y = r.first_y;
  row.last_x = r.last_x;
  row.last_y = r.last_y;
  row.major = r.major_axis;
  row.minor = r.minor_axis;
  row.rotation = r.rotation;
  row.direction = static_cast<std::int32_t>(r.direction);
  row.exact_x = r.exact_centre_x;
  row.exact_y = r.exact_centre_y;
  row.fit_a = r.fit_a;
  row.fit_b = r.fit_b;
  row.fit_rotation = r.fit_rotation;
  row.t_start = r.arc_begin;
  row.t_end = r.arc_end;
  row.arc_length = r.arc_length;
  row.deviation = r.deviation;
  return row;
}

// Matches the whole name, not a prefix: for "line", a kind of "lines" agrees in four places but
// has 's' where a zero must follow. With "ellipse" the loop ends at 7, and the test of i comes
// first so that kind[7] is not read.
bool kind_is(const char32_t (&kind)[kind_length], const char* name) {
  std::size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    if (kind[i] != static_cast<char32_t>(name[i])) return false;
  }
  return i == kind_length || kind[i] == 0;
}

// The rows come from Python, where they can be built or edited by hand, so the two fields that
// become enumerations are checked before the conversion. The numbers are taken over as they are.
// index serves the message alone.
arcseg::record as_record(const record_row& row, std::size_t index) {
  arcseg::record r;
  if (kind_is(row.kind, "ellipse")) {
    r.kind = arcseg::record_kind::ellipse;
  } else if (kind_is(row.kind, "line")) {
    r.kind = arcseg::record_kind::line;
  } else {
    throw py::value_error("record " + std::to_string(index) + ": kind is neither 'ellipse' nor 'line'");
  }
  // Checked before the cast below, which would turn any integer into a travel value without
  // complaint.
  if (row.direction < 0 || row.direction > 2) {
    throw py::value_error("record " + std::to_string(index) + ": direction " + std::to_string(row.direction) +
                          " is not 0, 1 or 2");
  }
  r.significance = row.significance;
  r.centre_x = row.centre_x;
  r.centre_y = row.centre_y;
  r.first_x = row.first_x;
  r.first_y = row.first_y;
  r.last_x = row.last_x;
  r.last_y = row.last_y;
  r.major_axis = row.major;
  r.minor_axis = row.minor;
  r.rotation = row.rotation;
  r.direction = static_cast<arcseg::travel>(row.direction);
  r.exact_centre_x = row.exact_x;
  r.exact_centre_y = row.exact_y;
  r.first_index = row.first;
  r.last_index = row.last;
  r.fit_a = row.fit_a;
  r.fit_b = row.fit_b;
  r.fit_rotation = row.fit_rotation;
  r.deviation = row.deviation;
  r.arc_begin = row.t_start;
  r.arc_end = row.t_end;
  r.arc_length = row.arc_length;
  return r;
}

// A new one-dimensional array of count rows of dtype, copied from rows. Made
// through numpy's own constructor: a description of many short chains makes
// one array per chain.
template <class row_type>
py::array rows_array(const py::dtype& dtype, const row_type* rows, std::size_t count) {
  auto& api = py::detail::npy_api::get();
  Py_intptr_t shape[1] = {static_cast<Py_intptr_t>(count)};
  // PyArray_NewFromDescr takes over one reference to the descriptor, also when it fails. The copy
  // supplies that reference, so the caller's dtype remains usable for the next array.
  PyObject* descr = py::dtype(dtype).release().ptr();  // the constructor takes this reference
  // With null for strides and data, numpy allocates the memory itself, in row order and without
  // initialising it. The copy below fills every byte, which holds as long as row_type has the size
  // of the dtype's items.
  PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 1, shape, nullptr, nullptr, 0, nullptr);
  if (made == nullptr) throw py::error_already_set();
  py::array out = py::reinterpret_steal<py::array>(made);
  // An empty vector may give a null pointer, which memcpy does not allow even for zero bytes.
  if (count > 0) std::memcpy(out.mutable_data(), rows, count * sizeof(row_type));
  return out;
}

template <class row_type>
py::array rows_array(const py::dtype& dtype, const std::vector<row_type>& rows) {
  return rows_array(dtype, rows.data(), rows.size());
}

// The records of an array of the record dtype (the package converts any other
// array of the same fields to it first).
std::vector<arcseg::record> records_of(const py::array& rows) {
  // The cast to record_row below is valid only for exactly this layout. An array with the same
  // names but other types or offsets is refused here instead of being misread.
  if (!rows.dtype().equal(record_dtype()) || rows.ndim() != 1) {
    throw py::type_error("records must be a one-dimensional array of arcseg.RECORD_DTYPE");
  }
  // A slice such as rows[::2] has gaps between its rows; this gives a packed copy where one is
  // needed, so that data[i] is the i-th row. The object has to outlive data, which points into it.
  const py::array contiguous = py::array::ensure(rows, py::array::c_style);
  const auto* data = static_cast<const record_row*>(contiguous.data());
  std::vector<arcseg::record> records;
  records.reserve(static_cast<std::size_t>(contiguous.shape(0)));
  for (py::ssize_t i = 0; i < contiguous.shape(0); ++i) {
    records.push_back(as_record(data[i], static_cast<std::size_t>(i)));
  }
  return records;
}

// ---- chains ----

// Where a chain came from, for messages: "" for a single chain, "chain K: " for
// the K-th (from 0) of a sequence.
std::string chain_place(std::ptrdiff_t index) {
  return index < 0 ? std::string() : "chain " + std::to_string(index) + ": ";
}

// Appends the pixels of an (N, 2) or (N, 1, 2) integer array to out.
template <class value_type>
void copy_pixels(const py::array& a, std::ptrdiff_t index, std::vector<arcseg::pixel>& out) {
  // Reads through the strides, so slices, reversed and transposed arrays need no copy. For packed
  // int32 pairs step is 8 and across 4, which puts the y of pixel 3 at byte 28. In a contour the
  // middle axis has length 1 and adds nothing, so the last axis's stride serves both shapes.
  const auto* base = static_cast<const char*>(a.data());
  const py::ssize_t n = a.shape(0);
  const py::ssize_t step = a.strides(0);
  const py::ssize_t across = a.strides(a.ndim() - 1);
  // The old length is kept so that a bad pixel can take the whole chain back out of the buffer,
  // leaving the chains appended before it as they were.
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(n));
  arcseg::pixel* to = out.data() + start;
  for (py::ssize_t k = 0; k < n; ++k) {
    value_type xy[2];
    // Copied byte by byte because a numpy array may hold its samples at addresses not aligned for
    // value_type.
    std::memcpy(&xy[0], base + k * step, sizeof(value_type));
    std::memcpy(&xy[1], base + k * step + across, sizeof(value_type));
    for (int c = 0; c < 2; ++c) {
      bool fits = true;
      // The lower bound is tested for signed types only. In a comparison with uint32, -32768 would
      // turn into 4294934528, and an ordinary x of 100 would seem too small.
      if constexpr (std::numeric_limits<value_type>::is_signed) {
        fits = xy[c] >= -32768 && xy[c] <= 32767;
      } else {
        // Without this test a uint16 value of 60000 would wrap to -5536 in the cast to 16 bits
        // below.
        fits = xy[c] <= 32767u;
      }
      if (!fits) {
        out.resize(start);
        throw py::value_error(chain_place(index) + "pixel " + std::to_string(k) + " has " + (c == 0 ? "x" : "y") +
                              " = " + std::to_string(xy[c]) + ", outside the signed 16-bit range -32768..32767");
      }
    }
    to[k] = arcseg::pixel{static_cast<std::int16_t>(xy[0]), static_cast<std::int16_t>(xy[1])};
  }
}

// Writes the shape as Python prints a tuple, with the comma that marks a single length: "(5,)" but
// "(5, 3)".
std::string shape_text(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(a.shape(d));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// Appends the pixels of one chain to out: an (N, 2) array of integer x, y, or
// an OpenCV contour of shape (N, 1, 2), or anything numpy makes one of.
void append_chain_pixels(py::handle object, std::ptrdiff_t index, std::vector<arcseg::pixel>& out) {
  // (Not default-constructed: an empty py::array is a new numpy array.)
  py::array a = py::isinstance<py::array>(object) ? py::reinterpret_borrow<py::array>(object)
                                                  : py::array::ensure(object);
  // ensure gives an empty object and clears Python's error when numpy cannot make an array, so the
  // message with the chain's place is raised here instead.
  if (!a) {
    throw py::type_error(chain_place(index) + "a chain is an (N, 2) array of x, y; got " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  const bool rows_of_two = a.ndim() == 2 && a.shape(1) == 2;
  const bool contour = a.ndim() == 3 && a.shape(1) == 1 && a.shape(2) == 2;
  // This comes before the type check because numpy turns an empty list into a float array of shape
  // (0,). An empty chain therefore adds no pixels and raises nothing, whatever its sample type.
  if (a.size() == 0 && (rows_of_two || contour || a.ndim() == 1)) return;
  if (!rows_of_two && !contour) {
    throw py::value_error(chain_place(index) + "a chain is an (N, 2) array of x, y (or an OpenCV contour (N, 1, 2)); got shape " +
                          shape_text(a));
  }
  if (a.dtype().byteorder() == '>') {
    // Big-endian samples: converted to the machine's order first.
    a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
  }
  // Kind and item size together choose the C++ type to read with. Floats and booleans have other
  // kinds and fall through to the error at the end, so [[1.0, 2.0]] is refused although its values
  // are whole numbers.
  const char kind = a.dtype().kind();
  const py::ssize_t size = a.dtype().itemsize();
  if (kind == 'i') {
    switch (size) {
      case 1: return copy_pixels<std::int8_t>(a, index, out);
      case 2: return copy_pixels<std::int16_t>(a, index, out);
      case 4: return copy_pixels<std::int32_t>(a, index, out);
      case 8: return copy_pixels<std::int64_t>(a, index, out);
    }
  } else if (kind == 'u') {
    switch (size) {
      case 1: return copy_pixels<std::uint8_t>(a, index, out);
      case 2: return copy_pixels<std::uint16_t>(a, index, out);
      case 4: return copy_pixels<std::uint32_t>(a, index, out);
      case 8: return copy_pixels<std::uint64_t>(a, index, out);
    }
  }
  throw py::type_error(chain_place(index) + "chain coordinates must be integers; got " +
                       std::string(py::str(a.dtype())));
}

// The pixels of one chain in out (cleared first).
void chain_pixels(py::handle object, std::ptrdiff_t index, std::vector<arcseg::pixel>& out) {
  // Clearing keeps the vector's memory, so a caller that passes the same buffer for chain after
  // chain does not allocate for each one.
  out.clear();
  append_chain_pixels(object, index, out);
}

py::array pixels_array(const std::vector<arcseg::pixel>& pixels) {
  // Pixel k goes to places 2k and 2k + 1, x before y. The samples are widened from 16 to 32 bits,
  // so differences of coordinates taken in numpy do not wrap. An empty chain gives an array of
  // shape (0, 2), which append_chain_pixels accepts again.
  py::array_t<std::int32_t> out({static_cast<py::ssize_t>(pixels.size()), static_cast<py::ssize_t>(2)});
  std::int32_t* data = out.mutable_data();
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    data[2 * k] = pixels[k].x;
    data[2 * k + 1] = pixels[k].y;
  }
  return out;
}

// The names must match exactly, in lower case; an empty name raises too. The kernels property of
// EllipseOptions translates back with the same three names.
arcseg::kernels kernel_forms(const std::string& name) {
  if (name == "fastest") return arcseg::kernels::fastest;
  if (name == "narrow") return arcseg::kernels::narrow;
  if (name == "portable") return arcseg::kernels::portable;
  throw py::value_error("kernels must be 'fastest', 'narrow' or 'portable', not '" + name + "'");
}

// ---- describing ----

// The calling thread's segmenters, one per choice of options, kept from call to
// call so that repeated calls on single chains do not build one each time.
arcseg::segmenter& calling_thread_segmenter(const arcseg::segmenter_options& options) {
  // The first index is strict, the second the number of the kernels value, so a fourth kernel form
  // would need a larger table. An allowance in options is not part of the choice: a segmenter kept
  // here outlives the call, so it must not be built with a pointer to something local to the call.
  thread_local std::unique_ptr<arcseg::segmenter> kept[2][3];
  std::unique_ptr<arcseg::segmenter>& s = kept[options.strict ? 1 : 0][static_cast<int>(options.kernel_forms)];
  if (!s) s = std::make_unique<arcseg::segmenter>(options);
  return *s;
}

// records is working space that the caller hands in again for each chain, while rows grows. The
// loop takes everything in records, so it relies on describe replacing the contents, not adding to
// them. No Python object is touched, which lets this run without the interpreter's lock.
void append_rows(arcseg::segmenter& segmenter, std::span<const arcseg::pixel> pixels,
                 std::vector<arcseg::record>& records, std::vector<record_row>& rows) {
  segmenter.describe(pixels, records);
  for (const arcseg::record& r : records) rows.push_back(as_row(r));
}

py::array describe_chain(py::handle chain, bool strict, const std::string& kernels) {
  const arcseg::segmenter_options options{kernel_forms(kernels), strict};
  std::vector<arcseg::pixel> pixels;
  chain_pixels(chain, -1, pixels);
  std::vector<arcseg::record> records;
  std::vector<record_row> rows;
  {
    // The pixels were copied out of the numpy array before this, and the rows become an array
    // after the block, so nothing inside needs the interpreter. If describe throws, leaving the
    // block takes the lock back before the exception reaches Python.
    py::gil_scoped_release unlocked;
    append_rows(calling_thread_segmenter(options), pixels, records, rows);
  }
  return rows_array(record_dtype(), rows);
}

// Many chains, described on up to jobs threads. Their pixels are gathered into
// one buffer first (chain i is pixels[pixel_end[i - 1] .. pixel_end[i])); each
// thread takes the next chain not yet taken and puts its rows in the chain's own
// place, so that the arrays come out in input order whatever the threads do.
py::list describe_chains(py::sequence chains, bool strict, const std::string& kernels, int jobs) {
  if (jobs < 1) throw py::value_error("jobs must be at least 1, not " + std::to_string(jobs));
  const arcseg::segmenter_options options{kernel_forms(kernels), strict};
  // PySequence_Fast returns a list or tuple itself and makes a list of any other sequence. The
  // item pointers below are borrowed from it, so items has to stay alive while they are used.
  const py::object items = py::reinterpret_steal<py::object>(PySequence_Fast(chains.ptr(), "chains must be a sequence"));
  if (!items) throw py::error_already_set();
  const std::size_t n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items.ptr()));
  PyObject** item = PySequence_Fast_ITEMS(items.ptr());
  std::vector<arcseg::pixel> pixels;
  // Ends are kept as counts, not pointers, because the buffer may move while it grows. Chains of
  // 3, 0 and 5 pixels give 3, 3 and 8: chain 1 is empty and chain 2 runs from 3 up to 8.
  std::vector<std::size_t> pixel_end(n);
  for (std::size_t i = 0; i < n; ++i) {
    append_chain_pixels(item[i], static_cast<std::ptrdiff_t>(i), pixels);
    pixel_end[i] = pixels.size();
  }
  auto chain = [&](std::size_t i) {
    const std::size_t from = i == 0 ? 0 : pixel_end[i - 1];
    return std::span<const arcseg::pixel>(pixels.data() + from, pixel_end[i] - from);
  };

  // On one thread the rows of all chains go to one buffer, chain after chain;
  // on several, each chain's to a buffer of its own.
  std::vector<record_row> all_rows;
  std::vector<std::size_t> row_end;
  std::vector<std::vector<record_row>> rows;
  // No more threads than chains: 8 jobs for 3 chains give 3 threads. With no chains this is 0, and
  // the single-thread branch below then runs its loop zero times.
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), n);
  // The jobs no chain needs, and those of threads that have run out of chains,
  // describe the halves of long chains side by side.
  arcseg::thread_allowance spare(jobs - static_cast<int>(std::max<std::size_t>(threads, 1)));
  // Threads at work and spare ones add up to jobs: 8 jobs for 3 chains leave 5 spare, and 8 for
  // one chain leave 7. The options point to the local spare, so segmenters built from them have to
  // be gone before it is; those below live in inner blocks.
  arcseg::segmenter_options shared = options;
  shared.allowance = &spare;
  {
    py::gil_scoped_release unlocked;
    if (threads <= 1) {
      std::unique_ptr<arcseg::segmenter> own;
      // One thread with several jobs means at most one chain, and its segmenter gets the allowance
      // so that the other jobs can help. It is built for this call because it holds a pointer to
      // spare. With one job the kept segmenter is used, with the plain options.
      if (jobs > 1) own = std::make_unique<arcseg::segmenter>(shared);
      arcseg::segmenter& segmenter = own ? *own : calling_thread_segmenter(options);
      std::vector<arcseg::record> records;
      row_end.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        append_rows(segmenter, chain(i), records, all_rows);
        // Plays the part for rows that pixel_end plays for pixels: chains with 2, 0 and 1 records
        // give 2, 2 and 3.
        row_end[i] = all_rows.size();
      }
    } else {
      // Sized before a thread starts, so that the outer vector does not move and each thread
      // writes only to the elements of chains it has taken. No lock is needed for that.
      rows.resize(n);
      std::atomic<std::size_t> next{0};
      std::atomic<bool> failed{false};
      std::vector<std::exception_ptr> errors(threads);
      auto work = [&](std::size_t t) {
        try {
          arcseg::segmenter segmenter(shared);
          std::vector<arcseg::record> records;
          for (;;) {
            // fetch_add hands each index to one thread, and that is all the counter has to ensure,
            // so relaxed order is enough. The rows themselves become visible to the calling thread
            // through join.
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n || failed.load(std::memory_order_relaxed)) {
              spare.give();  // this thread is free for the halves of the chains still described
              return;
            }
            append_rows(segmenter, chain(i), records, rows[i]);
          }
        } catch (...) {
          // An exception that left a thread's function would end the process. It is stored in the
          // thread's own place instead, and the flag makes the others stop before their next
          // chain; a chain already begun is finished.
          errors[t] = std::current_exception();
          failed = true;
        }
      };
      std::vector<std::thread> pool;
      // One fewer than threads, because the calling thread works too, as number 0.
      pool.reserve(threads - 1);
      try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
      } catch (...) {
        // Reached when the system cannot start another thread. Destroying a thread that has not
        // been joined ends the process, so those already running are told to stop and waited for
        // before the error goes on.
        failed = true;
        for (std::thread& thread : pool) thread.join();
        throw;
      }
      // work catches everything itself, so the joins below are reached even when this thread's
      // share fails.
      work(0);
      for (std::thread& thread : pool) thread.join();
      // Looked at only after every thread has ended, since the threads use local variables of this
      // function. If several failed, the error of the lowest thread number is raised, which need
      // not belong to the lowest chain.
      for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
      }
    }
  }
  const py::dtype dtype = record_dtype();
  py::list out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // With several threads each chain has a buffer of its own and this start is not used.
    // Otherwise it is the end of the chain before, or 0 for the first.
    const std::size_t from = threads > 1 || i == 0 ? 0 : row_end[i - 1];
    py::array made = threads > 1 ? rows_array(dtype, rows[i])
                                 : rows_array(dtype, all_rows.data() + from, row_end[i] - from);
    // PyList_SET_ITEM takes over the reference and does not drop an old entry, which suits a list
    // just made with empty places. Each place must be filled once.
    PyList_SET_ITEM(out.ptr(), static_cast<py::ssize_t>(i), made.release().ptr());
  }
  return out;
}

// ---- whole ellipses ----

// The ellipses of chains and their record arrays (one per chain), as detection
// rows best first, and for each its supporting records as an (arcs, 2) int32
// array of (chain index, record index), both from 0.
py::tuple detect_ellipses(py::sequence chains, py::sequence record_arrays, const arcseg::ellipse_options& options) {
  const std::size_t n = py::len(chains);
  if (py::len(record_arrays) != n) {
    throw py::value_error(std::to_string(py::len(record_arrays)) + " record arrays for " + std::to_string(n) +
                          " chains");
  }
  std::vector<arcseg::pixel> pixels;
  std::vector<std::size_t> pixel_end(n);
  std::vector<std::vector<arcseg::record>> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    append_chain_pixels(chains[i], static_cast<std::ptrdiff_t>(i), pixels);
    pixel_end[i] = pixels.size();
    // records_of knows the record's index but not the chain's, so the place is put in front here,
    // as in "chain 2: record 5: direction 7 is not 0, 1 or 2". A type error passes on without it.
    try {
      records[i] = records_of(py::reinterpret_borrow<py::object>(record_arrays[i]));
    } catch (const py::value_error& e) {
      throw py::value_error(chain_place(static_cast<std::ptrdiff_t>(i)) + e.what());
    }
  }
  // The spans are made in a second pass because the buffer may move as long as chains are being
  // appended; a span taken in the loop above could point to memory given up since.
  std::vector<std::span<const arcseg::pixel>> spans(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i == 0 ? 0 : pixel_end[i - 1];
    spans[i] = std::span<const arcseg::pixel>(pixels.data() + from, pixel_end[i] - from);
  }
  std::vector<arcseg::ellipse_detection> found;
  {
    py::gil_scoped_release unlocked;
    found = arcseg::detect_ellipses(spans, records, options);
  }
  std::vector<detection_row> rows;
  rows.reserve(found.size());
  py::list supports(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const arcseg::ellipse_detection& d = found[k];
    // Filled by position in the order of the struct's members, where pixels follows arcs, and not
    // in the order of the dtype's fields, where it is last.
    rows.push_back(detection_row{d.centre_x, d.centre_y, d.major, d.minor, d.rotation, d.coverage,
                                 static_cast<std::int32_t>(d.arcs.size()), d.pixels, d.score, d.rms});
    py::array_t<std::int32_t> pairs({static_cast<py::ssize_t>(d.arcs.size()), static_cast<py::ssize_t>(2)});
    std::int32_t* to = pairs.mutable_data();
    for (std::size_t j = 0; j < d.arcs.size(); ++j) {
      to[2 * j] = d.arcs[j].list;
      to[2 * j + 1] = d.arcs[j].record;
    }
    PyList_SET_ITEM(supports.ptr(), static_cast<py::ssize_t>(k), pairs.release().ptr());
  }
  return py::make_tuple(rows_array(detection_dtype(), rows), supports);
}

// The records of a description read back (its lists' arrays of described rows
// and their numbers) for chains with these list numbers, as arcseg-ellipses
// takes them (arcseg::records_of_description): one record array per chain.
py::list records_of_description(py::sequence chains, const std::vector<int>& numbers, py::sequence described,
                                const std::vector<int>& described_numbers, const std::string& kernels) {
  const std::size_t n = py::len(chains);
  // numbers runs parallel to chains: numbers[i] is the list number of chains[i]. The two sequences
  // of the description are paired the same way and may have another length than the chains.
  if (numbers.size() != n) {
    throw py::value_error(std::to_string(numbers.size()) + " list numbers for " + std::to_string(n) + " chains");
  }
  if (described_numbers.size() != py::len(described)) {
    throw py::value_error(std::to_string(described_numbers.size()) + " list numbers for " +
                          std::to_string(py::len(described)) + " described lists");
  }
  std::vector<arcseg::pixel_list> lists(n);
  for (std::size_t i = 0; i < n; ++i) {
    lists[i].number = numbers[i];
    chain_pixels(chains[i], static_cast<std::ptrdiff_t>(i), lists[i].pixels);
  }
  arcseg::description description;
  description.lists.resize(described_numbers.size());
  for (std::size_t i = 0; i < described_numbers.size(); ++i) {
    arcseg::described_list& list = description.lists[i];
    list.number = described_numbers[i];
    const py::array rows = py::reinterpret_borrow<py::object>(described[i]);
    // As in records_of, the exact layout is required before the data is read as described_row; the
    // same names with other types are refused.
    if (!rows.dtype().equal(described_dtype()) || rows.ndim() != 1) {
      throw py::type_error("described list " + std::to_string(i) +
                           ": not a one-dimensional array of arcseg.DESCRIBED_DTYPE");
    }
    const py::array contiguous = py::array::ensure(rows, py::array::c_style);
    const auto* data = static_cast<const described_row*>(contiguous.data());
    for (py::ssize_t k = 0; k < contiguous.shape(0); ++k) {
      const described_row& row = data[k];
      arcseg::described_record r;
      // Any other kind is taken as not an ellipse, without an error, whereas as_record raises for
      // an unknown name.
      r.ellipse = kind_is(row.kind, "ellipse");
      r.significance = row.significance;
      r.centre_x = row.centre_x;
      r.centre_y = row.centre_y;
      r.start_x = row.first_x;
      r.start_y = row.first_y;
      r.end_x = row.last_x;
      r.end_y = row.last_y;
      r.major_axis = row.major;
      r.minor_axis = row.minor;
      r.rotation = row.rotation;
      r.direction = row.direction;
      list.records.push_back(r);
    }
  }
  const arcseg::kernels forms = kernel_forms(kernels);
  std::vector<std::vector<arcseg::record>> records;
  {
    py::gil_scoped_release unlocked;
    // A description that does not fit the chains comes out as a description_mismatch, which
    // translate_errors turns into the package's description error once the lock is held again.
    records = arcseg::records_of_description(lists, description, forms);
  }
  py::list out(n);
  std::vector<record_row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    // One buffer serves all chains, since rows_array copies the rows into memory of numpy's own
    // before the next round clears them.
    rows.clear();
    for (const arcseg::record& r : records[i]) rows.push_back(as_row(r));
    out[i] = rows_array(record_dtype(), rows);
  }
  return out;
}

// The CSV of arcseg-ellipses for detection rows and their supporting records.
py::str format_detections(const py::array& rows, py::sequence supports, const std::vector<int>& numbers) {
  if (!rows.dtype().equal(detection_dtype()) || rows.ndim() != 1) {
    throw py::type_error("detections must be a one-dimensional array of arcseg.DETECTION_DTYPE");
  }
  const py::array contiguous = py::array::ensure(rows, py::array::c_style);
  const auto* data = static_cast<const detection_row*>(contiguous.data());
  const std::size_t n = static_cast<std::size_t>(contiguous.shape(0));
  // Row k and supports[k] describe the same detection. The supporting records are taken from
  // supports alone; the row's arcs column is not read, so changing that count has no effect on the
  // text.
  if (py::len(supports) != n) {
    throw py::value_error(std::to_string(py::len(supports)) + " supporting record arrays for " +
                          std::to_string(n) + " detections");
  }
  std::vector<arcseg::ellipse_detection> detections(n);
  for (std::size_t k = 0; k < n; ++k) {
    arcseg::ellipse_detection& d = detections[k];
    const detection_row& row = data[k];
    d.centre_x = row.centre_x;
    d.centre_y = row.centre_y;
    d.major = row.major;
    d.minor = row.minor;
    d.rotation = row.rotation;
    d.coverage = row.coverage;
    d.score = row.score;
    d.rms = row.rms;
    d.pixels = row.pixels;
    // Converts lists of pairs and other number types to packed int32, and gives an empty object if
    // that fails. A bare empty list becomes one-dimensional and is refused below: a detection
    // without supporting records needs an array of shape (0, 2).
    const auto pairs = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(supports[k]);
    if (!pairs || pairs.ndim() != 2 || pairs.shape(1) != 2) {
      throw py::value_error("detection " + std::to_string(k) + ": supporting records must be an (N, 2) array");
    }
    for (py::ssize_t j = 0; j < pairs.shape(0); ++j) {
      d.arcs.push_back(arcseg::ellipse_support{pairs.at(j, 0), pairs.at(j, 1)});
    }
  }
  return py::str(arcseg::format_detections(detections, numbers));
}

// ---- description files ----

py::str format_list(const py::array& records, int list_number) {
  const std::vector<arcseg::record> kept = records_of(records);
  return py::str(arcseg::format_records(list_number, kept));
}

// The whole description file of the lists given: "super", each list's lines, "endf:".
py::bytes format_description(py::sequence record_arrays, const std::vector<int>& numbers) {
  // The text is built in one string, and the order of the three kinds of call is the order in the
  // file. With no lists it holds just the header and the end. A bad record in any list raises
  // before anything is returned.
  const std::size_t n = py::len(record_arrays);
  if (numbers.size() != n) {
    throw py::value_error(std::to_string(numbers.size()) + " list numbers for " + std::to_string(n) + " lists");
  }
  std::string text;
  arcseg::append_description_header(text);
  for (std::size_t i = 0; i < n; ++i) {
    const py::array rows = py::reinterpret_borrow<py::object>(record_arrays[i]);
    const std::vector<arcseg::record> kept = records_of(rows);
    arcseg::append_description_list(text, numbers[i], kept);
  }
  arcseg::append_description_end(text);
  // Bytes, not str, so that Python code can write the file in binary mode with the line ends
  // exactly as they were made here.
  return py::bytes(text);
}

py::tuple read_description(const std::string& path) {
  arcseg::description d;
  {
    // Reading and parsing need no Python object. The arrays are made after the block, with the
    // lock held again.
    py::gil_scoped_release unlocked;
    d = arcseg::read_description_file(path);
  }
  py::array_t<std::int32_t> numbers(static_cast<py::ssize_t>(d.lists.size()));
  py::list lists(d.lists.size());
  const py::dtype dtype = described_dtype();
  std::vector<described_row> rows;
  for (std::size_t i = 0; i < d.lists.size(); ++i) {
    numbers.mutable_data()[i] = d.lists[i].number;
    // The buffer is reused from list to list; rows_array has copied its contents by then. What the
    // library calls start and end of a record becomes first and last in the row, the names that
    // the record arrays use too.
    rows.clear();
    for (const arcseg::described_record& r : d.lists[i].records) {
      described_row row{};
      set_kind(row.kind, r.ellipse);
      row.significance = r.significance;
      row.centre_x = r.centre_x;
      row.centre_y = r.centre_y;
      row.first_x = r.start_x;
      row.first_y = r.start_y;
      row.last_x = r.end_x;
      row.last_y = r.end_y;
      row.major = r.major_axis;
      row.minor = r.minor_axis;
      row.rotation = r.rotation;
      row.direction = r.direction;
      rows.push_back(row);
    }
    lists[i] = rows_array(dtype, rows);
  }
  return py::make_tuple(std::move(numbers), std::move(lists), d.complete);
}

// ---- pixel files ----

py::tuple read_pixel_file(const std::string& path) {
  std::vector<arcseg::pixel_list> lists;
  {
    py::gil_scoped_release unlocked;
    lists = arcseg::read_pixel_file(path);
  }
  // The three results run parallel: place i of chains, numbers and closing belongs to the same
  // list of the file.
  py::list chains(lists.size());
  py::array_t<std::int32_t> numbers(static_cast<py::ssize_t>(lists.size()));
  py::array_t<bool> closing(static_cast<py::ssize_t>(lists.size()));
  for (std::size_t i = 0; i < lists.size(); ++i) {
    chains[i] = pixels_array(lists[i].pixels);
    numbers.mutable_data()[i] = lists[i].number;
    closing.mutable_data()[i] = lists[i].closing_pixel_removed;
  }
  return py::make_tuple(std::move(chains), std::move(numbers), std::move(closing));
}

// These strings are handed to the package's exception, so Python code may compare against them.
// The switch has no default, which lets a compiler warn when a new fault has no name yet;
// "unknown" covers a value outside the enumeration.
const char* fault_name(arcseg::pixel_file_fault fault) {
  switch (fault) {
    case arcseg::pixel_file_fault::cannot_open: return "cannot_open";
    case arcseg::pixel_file_fault::not_pixel_file: return "not_pixel_file";
    case arcseg::pixel_file_fault::unexpected_end: return "unexpected_end";
    case arcseg::pixel_file_fault::bad_number: return "bad_number";
  }
  return "unknown";
}

// The package's exception classes, handed over by __init__.py and kept for the
// interpreter's lifetime.
PyObject* pixel_file_error_class = nullptr;
PyObject* description_file_error_class = nullptr;

// release passes the references to the two pointers, which keeps the classes alive. Until this has
// been called the pointers are null and the errors come out as plain ValueError.
void set_error_classes(py::object pixel_file_error, py::object description_file_error) {
  pixel_file_error_class = pixel_file_error.release().ptr();
  description_file_error_class = description_file_error.release().ptr();
}

// Text that holds a path or a token as the file gave it: bytes that are not
// UTF-8 are kept as the interpreter keeps them in file names.
py::str text_of(const std::string& bytes) {
  // A byte that is not valid UTF-8 becomes a lone surrogate, 0xE9 for example U+DCE9, and
  // os.fsencode turns it back into the same byte. A path in an error can therefore be used again
  // to open the file.
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// Sets Python's error and returns normally, which is how an exception translator reports that it
// has dealt with an exception.
void raise_pixel_file_error(const arcseg::pixel_file_problem& problem) {
  // The message the command-line tool prints; for a file that cannot be opened
  // the tool's line names the path.
  std::string message = arcseg::pixel_file_message(problem.fault);
  if (problem.fault == arcseg::pixel_file_fault::cannot_open) message += " " + problem.path;
  if (pixel_file_error_class == nullptr) {
    PyErr_SetObject(PyExc_ValueError, text_of(problem.describe()).ptr());
    return;
  }
  // The arguments go by position, so their order has to agree with the constructor of the class
  // handed over by the package: description, message, fault name, path, list number or None,
  // offset, token.
  py::object error = py::reinterpret_borrow<py::object>(pixel_file_error_class)(
      text_of(problem.describe()), text_of(message), fault_name(problem.fault), text_of(problem.path),
      problem.in_list ? py::object(py::int_(problem.list_number)) : py::object(py::none()), problem.offset,
      text_of(problem.token));
  PyErr_SetObject(pixel_file_error_class, error.ptr());
}

// pybind11 offers each C++ exception to its translators in turn. One that matches no handler here
// leaves the function and goes on to the next translator, so a catch for everything would take
// std::bad_alloc and the like away from pybind11's own conversions.
void translate_errors(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const arcseg::pixel_file_error& e) {
    raise_pixel_file_error(e.problem());
  } catch (const arcseg::description_file_error& e) {
    PyErr_SetObject(description_file_error_class != nullptr ? description_file_error_class : PyExc_ValueError,
                    text_of(e.what()).ptr());
  } catch (const arcseg::description_mismatch& e) {
    // A description that does not belong to the chains.
    PyErr_SetObject(description_file_error_class != nullptr ? description_file_error_class : PyExc_ValueError,
                    text_of(e.what()).ptr());
  }
}

// ---- edge chains ----

#ifdef ARCSEG_PYTHON_EDGES

namespace edges = arcseg::edges;

// The image as arcseg-edges loads it: 8-bit grey as the decoder gives it, deeper
// samples scaled down to 8 bits. An empty matrix if it cannot be decoded.
cv::Mat read_grey_image(const std::string& path) {
  cv::Mat grey;
  try {
    // A missing file or an unknown format gives an empty matrix, not an exception; the caller
    // tests for that.
    grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception& error) {
    // Running out of memory is kept apart from a file that cannot be decoded: as bad_alloc it
    // reaches Python as MemoryError.
    if (error.code == cv::Error::StsNoMem) throw std::bad_alloc();
    return cv::Mat();
  }
  if (!grey.empty() && grey.type() != CV_8UC1) {
    cv::Mat converted;
    grey.convertTo(converted, CV_8U);
    grey = converted;
  }
  return grey;
}

// An 8-bit grey image from an array: (H, W), (H, W, 1), or (H, W, 3) and
// (H, W, 4) in OpenCV's channel order (BGR, BGRA), converted to grey.
cv::Mat grey_of_array(const py::array& image) {
  if (image.dtype().kind() != 'u' || image.dtype().itemsize() != 1) {
    throw py::type_error("an image array must be of 8-bit unsigned samples (uint8); got " +
                         std::string(py::str(image.dtype())));
  }
  const bool plain = image.ndim() == 2;
  const bool channels = image.ndim() == 3 && (image.shape(2) == 1 || image.shape(2) == 3 || image.shape(2) == 4);
  if (!plain && !channels) {
    throw py::value_error("an image array is (H, W) grey, or (H, W, 3) BGR or (H, W, 4) BGRA; got shape " +
                          shape_text(image));
  }
  // The matrix below is made without a row step, so OpenCV assumes that the rows follow each other
  // without gaps. A cropped or flipped array is copied to get there.
  const py::array contiguous = py::array::ensure(image, py::array::c_style);
  const int rows = static_cast<int>(contiguous.shape(0));
  const int cols = static_cast<int>(contiguous.shape(1));
  const int depth = plain ? 1 : static_cast<int>(contiguous.shape(2));
  // A view on numpy's memory, without a copy. The constructor takes a pointer to non-const data,
  // hence the cast; the view is only read.
  const cv::Mat view(rows, cols, CV_8UC(depth), const_cast<void*>(contiguous.data()));
  cv::Mat grey;
  if (depth == 3) {
    cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
  } else if (depth == 4) {
    cv::cvtColor(view, grey, cv::COLOR_BGRA2GRAY);
  } else {
    // Cloned because the view's memory belongs to contiguous, which goes at the end of this
    // function. The conversions above write to memory that grey allocates itself.
    grey = view.clone();
  }
  return grey;
}

edges::gradient_operator gradient_of(const std::string& name) {
  if (name == "prewitt") return edges::gradient_operator::prewitt;
  if (name == "sobel") return edges::gradient_operator::sobel;
  if (name == "scharr") return edges::gradient_operator::scharr;
  if (name == "lsd") return edges::gradient_operator::lsd;
  throw py::value_error("operator must be prewitt, sobel, scharr or lsd, not '" + name + "'");
}

py::list edge_chains(py::object image, const std::string& method, int min_length, int gradient_threshold,
                     int anchor_threshold, double sigma, int min_path_length, const std::string& gradient,
                     double low, double high, double blur) {
  edges::edge_options options;
  if (method == "ed") {
    options.method = edges::edge_method::edge_drawing;
  } else if (method == "canny") {
    options.method = edges::edge_method::canny;
  } else {
    throw py::value_error("method must be 'ed' or 'canny', not '" + method + "'");
  }
  options.min_length = min_length;
  options.edge_drawing.gradient_threshold = gradient_threshold;
  options.edge_drawing.anchor_threshold = anchor_threshold;
  options.edge_drawing.sigma = static_cast<float>(sigma);
  options.edge_drawing.min_path_length = min_path_length;
  // The settings of both methods are filled in whichever was chosen, so an unknown operator name
  // raises with "canny" too.
  options.edge_drawing.edge_operator = gradient_of(gradient);
  options.canny.low_threshold = low;
  options.canny.high_threshold = high;
  options.canny.blur_sigma = blur;

  cv::Mat grey;
  std::string name = "the image";
  // A path has to arrive as bytes, in the file system's own encoding; anything else, a str
  // included, is treated as an array of samples.
  if (py::isinstance<py::bytes>(image)) {
    const std::string path = image.cast<std::string>();
    // text_of may give lone surrogates, which cannot be encoded as UTF-8 for the message. Each is
    // replaced by a question mark here; the path used to open the file keeps its bytes.
    name = "image '" + std::string(text_of(path).attr("encode")("utf-8", "replace").cast<std::string>()) + "'";
    {
      py::gil_scoped_release unlocked;
      grey = read_grey_image(path);
    }
    if (grey.empty()) throw py::value_error("cannot read " + name + ": not an image OpenCV can decode");
  } else {
    const py::array samples = py::array::ensure(image);
    if (!samples) throw py::type_error("an image is a path or an array of 8-bit samples");
    grey = grey_of_array(samples);
  }
  // Checked for files and arrays alike, before the search for edges, so that an image too large
  // for the file's coordinates fails at once.
  if (grey.cols > edges::max_image_side || grey.rows > edges::max_image_side) {
    throw py::value_error(name + " is " + std::to_string(grey.cols) + "x" + std::to_string(grey.rows) +
                          " pixels; the pixel file holds coordinates of images up to " +
                          std::to_string(edges::max_image_side) + " pixels wide and high");
  }
  std::vector<edges::chain> chains;
  {
    py::gil_scoped_release unlocked;
    // grey owns its pixels in both cases, so no numpy array is read while the lock is released.
    edges::find_edge_chains(grey, options, chains);
  }
  py::list out(chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) {
    py::array_t<std::int32_t> pixels({static_cast<py::ssize_t>(chains[i].size()), static_cast<py::ssize_t>(2)});
    std::int32_t* data = pixels.mutable_data();
    for (std::size_t k = 0; k < chains[i].size(); ++k) {
      data[2 * k] = chains[i][k].x;
      data[2 * k + 1] = chains[i][k].y;
    }
    out[i] = std::move(pixels);
  }
  return out;
}

// The pixel file arcseg-edges writes for these chains.
py::bytes format_pixel_file(py::sequence chains) {
  const std::size_t n = py::len(chains);
  std::vector<edges::chain> points(n);
  std::vector<arcseg::pixel> pixels;
  for (std::size_t i = 0; i < n; ++i) {
    // The same conversion as for describing, so shapes, sample types and the 16-bit range are
    // checked alike and a message names the chain. The buffer is cleared and used again for each
    // chain.
    chain_pixels(chains[i], static_cast<std::ptrdiff_t>(i), pixels);
    points[i].reserve(pixels.size());
    for (const arcseg::pixel p : pixels) points[i].emplace_back(p.x, p.y);
  }
  std::ostringstream text;
  edges::write_pixel_file(text, points);
  return py::bytes(text.str());
}

#endif  // ARCSEG_PYTHON_EDGES

}  // namespace

PYBIND11_MODULE(_arcseg, m) {
  m.doc() = "The compiled part of the arcseg package; use the package arcseg itself.";

  // The three dtypes come first because record_dtype and its like read these pointers, for the
  // attributes below and in later calls. release hands the reference over, so that it is not
  // dropped at the end of the statement.
  record_dtype_object = make_dtype(record_fields(), sizeof(record_row)).release().ptr();
  described_dtype_object = make_dtype(described_fields(), sizeof(described_row)).release().ptr();
  detection_dtype_object = make_dtype(detection_fields(), sizeof(detection_row)).release().ptr();
  m.attr("RECORD_DTYPE") = record_dtype();
  m.attr("DESCRIBED_DTYPE") = described_dtype();
  m.attr("DETECTION_DTYPE") = detection_dtype();
  m.attr("version") = arcseg::version();

  // Translators registered later are asked first, so this one sees an exception before pybind11's
  // own, which would otherwise turn the library's errors into general Python ones.
  py::register_exception_translator(&translate_errors);
  m.def("set_error_classes", &set_error_classes);

  m.def("describe_chain", &describe_chain, py::arg("chain"), py::arg("strict"), py::arg("kernels"));
  m.def("describe_chains", &describe_chains, py::arg("chains"), py::arg("strict"), py::arg("kernels"),
        py::arg("jobs"));
  m.def("format_records", &format_list, py::arg("records"), py::arg("list_number"));
  m.def("format_description", &format_description, py::arg("record_arrays"), py::arg("numbers"));
  m.def("read_description", &read_description, py::arg("path"));
  m.def("read_pixel_file", &read_pixel_file, py::arg("path"));

  py::class_<arcseg::ellipse_options>(m, "EllipseOptions")
      .def(py::init<>())
      .def_readwrite("max_deviation", &arcseg::ellipse_options::max_deviation)
      .def_readwrite("needle_minor_axis", &arcseg::ellipse_options::needle_minor_axis)
      .def_readwrite("needle_axis_ratio", &arcseg::ellipse_options::needle_axis_ratio)
      .def_readwrite("join_distance", &arcseg::ellipse_options::join_distance)
      .def_readwrite("join_fraction", &arcseg::ellipse_options::join_fraction)
      .def_readwrite("centre_tolerance", &arcseg::ellipse_options::centre_tolerance)
      .def_readwrite("axis_tolerance", &arcseg::ellipse_options::axis_tolerance)
      .def_readwrite("min_coverage", &arcseg::ellipse_options::min_coverage)
      .def_readwrite("max_rms", &arcseg::ellipse_options::max_rms)
      .def_readwrite("min_minor_axis", &arcseg::ellipse_options::min_minor_axis)
      .def_property(
          "kernels",
          [](const arcseg::ellipse_options& o) {
            // The names have to stay those that kernel_forms accepts, so that a value read from
            // the property can be assigned to it again.
            return o.forms == arcseg::kernels::narrow     ? "narrow"
                   : o.forms == arcseg::kernels::portable ? "portable"
                                                          : "fastest";
          },
          [](arcseg::ellipse_options& o, const std::string& name) { o.forms = kernel_forms(name); });
  // Defined after the options class is registered, so that the signature pybind11 writes into the
  // help text shows the Python name EllipseOptions and not the C++ type.
  m.def("detect_ellipses", &detect_ellipses, py::arg("chains"), py::arg("record_arrays"), py::arg("options"));
  m.def("format_detections", &format_detections, py::arg("detections"), py::arg("supports"), py::arg("numbers"));
  m.def("records_of_description", &records_of_description, py::arg("chains"), py::arg("numbers"),
        py::arg("described"), py::arg("described_numbers"), py::arg("kernels"));

#ifdef ARCSEG_PYTHON_EDGES
  // Present in both builds, so the package can test it instead of looking for edge_chains and
  // format_pixel_file, which exist only in this one.
  m.attr("has_edges") = true;
  // The keyword is operator in Python but the parameter is called gradient in C++, where operator
  // is a reserved word. The names are matched to the parameters by position, so their order has to
  // follow the signature.
  m.def("edge_chains", &edge_chains, py::arg("image"), py::arg("method"), py::arg("min_length"),
        py::arg("gradient_threshold"), py::arg("anchor_threshold"), py::arg("sigma"), py::arg("min_path_length"),
        py::arg("operator"), py::arg("low"), py::arg("high"), py::arg("blur"));
  m.def("format_pixel_file", &format_pixel_file, py::arg("chains"));
#else
  m.attr("has_edges") = false;
#endif
}
