#pragma once
// The one JSON reader and writer of the system.
//
// Reader: a pull parser over UTF-8 text that tracks line and column (1-based line, column =
// bytes consumed on the line) and produces the system's reader messages, e.g.
//   "invalid type: integer `5`, expected a string at line 1 column 12"
//   "missing field `model`", "duplicate field `date_yyyymmdd`", "trailing characters",
//   "unknown variant `Foo`, expected one of `Hrrr`, `HrrrAk`", "EOF while parsing a value".
// Writer: the pretty form (two-space indent, ": ", "[]"/"{}" when empty, no trailing new
// line) or the compact form; floats are shortest round-trip with ".0" on whole values and
// non-finite values as null.
//
// Records and enums declare their JSON form once by specialising `Codec`:
//
//   struct Point { double lat = 0; double lon = 0; std::optional<std::string> name; };
//   template <> struct velmora_core::json::Codec<Point> : velmora_core::json::RecordCodec<Point> {
//     static const RecordSpec<Point>& spec() {
//       static const RecordSpec<Point> s{"Point", {
//           field("lat_deg", &Point::lat, {.aliases = {"lat"}, .required = true}),
//           field("lon_deg", &Point::lon, {.required = true}),
//           field("name", &Point::name, {.skip_if_none = true}),
//       }};
//       return s;
//     }
//   };
//   enum class Kind { Palette, Discrete };
//   template <> struct velmora_core::json::Codec<Kind> : velmora_core::json::EnumCodec<Kind> {
//     static const EnumSpec<Kind>& spec() {
//       static const EnumSpec<Kind> s{"Kind", {{Kind::Palette, "palette"}, {Kind::Discrete, "discrete"}}};
//       return s;
//     }
//   };
//   auto point = velmora_core::json::read<Point>(text);       // tl::expected<Point, Error>
//   std::string out = velmora_core::json::to_pretty(*point);  // declared member order
//
// Writing: declared member order for records (write_text, to_pretty); byte-sorted keys for
// generic values (to_value, write_sorted, insert_member), the form of reports assembled as value
// trees. An absent std::optional member is written as null, or left out with skip_if_none; an
// empty list is written as [], or left out with skip_if_empty. Whole-millisecond durations are
// unsigned __int128 and fail the text with "number out of range" above 2^64 - 1; paths
// (json_path.hpp) fail it with "path contains invalid UTF-8 characters".
//
// Records: members in any order, unknown keys skipped (their value must still be valid JSON; a
// reader asked to note them keeps each one with its path and a suggested member, json_unread.hpp),
// a key met twice (also under an alias) fails naming the main name, null reads as "absent" for
// std::optional members, required members are checked in declared order at the closing brace,
// and (unless disabled) the array form [v1, v2, ...] in declared order is accepted: members
// left off its end keep their defaults, unless a member from there on is required (or
// array_required), which fails with "invalid length {its position}, expected struct ... with
// {n} elements"; an element past the last member is "trailing characters".
//
// A member whose number is not of the member's form (a negative count, a fraction, a text where
// a number belongs) fails in the user's words, naming the member's path and its accepted form,
// with no position (the path places it): "forecast_hour must be a whole number of hours from 0,
// got -6", "width must be a whole number from 0 to 4294967295, got 4294967296", "levels[1] must
// be a number, got \"2\"". The form comes from the member's type (its range; the largest value
// is named only for a value above it), with the unit or the whole accepted form that the field
// declares (FieldOptions::unit, FieldOptions::accepted, FieldOptions::max for a largest value
// below the type's and FieldOptions::min for a least one above 0: "wind_barbs.stride_x must be a
// whole number from 1, got 0"). A refused number is echoed as written ("got 1e3", "got 18446744073709551616").
// A whole-number member takes a whole number written with a zero fraction ("6.0", as other
// writers put whole floats). A value that is no finite number, written as other writers put them
// (NaN, Infinity, -Infinity) or too large for a double (1e400), is refused naming the member:
// "lat must be a finite number, got NaN". A number read outside any member (the top-level value)
// keeps the reader's own type and value messages.
//
// A text that begins with a UTF-8 byte-order mark is read past it (editors on some systems write
// one); positions count from after it.
//
// Tagged unions (json_tagged.hpp) hold their members until the tag is known and judge them
// after the union's value: such a failure is placed by the record or list that holds the union
// (Reader::fail_unplaced), where that reader stands when it gives up.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/json_messages.hpp"
#include "velmora_core/json_unread.hpp"

namespace velmora_core::json {

// A reader or writer failure. `line` is 0 when no position is known.
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // Where in the value the reader stood when it failed: the member or element being read
  // ("wind_barbs.stride_x", "levels[2]"), or the record whose member is missing or given twice;
  // empty at the top level (and for the writer).
  std::string path = {};
  // "{message} at line {line} column {column}", or the bare message when line is 0.
  std::string to_string() const;
  // The message placed by its member instead of a position in `text`, the text the reader failed
  // on, for values that callers build as objects (the text is the json module's, which they
  // never see): "{message} in member '{path}'", the bare message for the value as a whole. When
  // `text` is no JSON at all ("EOF while parsing a value", "expected `,` or `}`", text after the
  // value) the failure keeps its position, the only place it has.
  std::string to_member_string(std::string_view text) const;
  bool operator==(const Error&) const = default;
};

// ---- Free-form values --------------------------------------------------------------------

// A JSON value of any shape. Objects keep byte-sorted keys (they are written sorted).
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int v) : Value(static_cast<long long>(v)) {}
  Value(long v) : Value(static_cast<long long>(v)) {}
  Value(long long v);  // non-negative values are held as unsigned
  Value(unsigned v) : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long long v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(float v) : data_(static_cast<double>(v)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::make_shared<Array>(std::move(a))) {}
  Value(Object o) : data_(std::make_shared<Object>(std::move(o))) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const;
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<double> as_f64() const;  // any number
  const Array* as_array() const;
  const Object* as_object() const;
  Array* as_array();
  Object* as_object();
  // Member of an object (nullptr when absent or not an object).
  const Value* find(std::string_view key) const;
  // The member `key`, inserted as null when absent; a null value first becomes an empty
  // object. Any other kind of value is replaced by an empty object.
  Value& operator[](const std::string& key);
  // Appends to an array; a null value first becomes an empty array.
  void push_back(Value item);
  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      data_;
};

// ---- Reader ------------------------------------------------------------------------------

// A value seen where another was expected, worded for "invalid type"/"invalid value".
struct Unexpected {
  enum class Kind { Bool, Unsigned, Signed, Float, String, Null, Sequence, Map, Other };
  Kind kind = Kind::Other;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string text = {};  // String: the text; Other: the whole description
  // Numbers: the number as written in the text, when read from one ("6.5", "1e3", "2e19").
  std::string literal = {};
  // "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "null",
  // "sequence", "map".
  std::string to_string() const;
  // The value as a user wrote it: "true", "5", "1.5" (a number as written when it was read from
  // text), "\"x\"" (JSON quoting), "null", "a list", "an object".
  std::string value_text() const;
};

// "invalid type: {unexpected}, expected {expected}" and the invalid value form.
std::string invalid_type_message(const Unexpected& unexpected, std::string_view expected);
std::string invalid_value_message(const Unexpected& unexpected, std::string_view expected);
// "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view variant, const std::vector<std::string_view>& expected);
// "invalid length {n}, expected {expected}".
std::string invalid_length_message(std::size_t length, std::string_view expected);
// The accepted form of a whole number from `min`: "a whole number [of {unit}] from {min}", with
// " to {max}" when `max` is given (for a value above it).
std::string whole_number_form(std::string_view unit, std::int64_t min, std::optional<std::uint64_t> max = {});
// "a number" or "a number of {unit}".
std::string number_form(std::string_view unit);
// "{member} must be {accepted}, got {value}".
std::string member_form_message(std::string_view member, std::string_view accepted, std::string_view value);

// What a member's numbers are, beyond their type (FieldOptions::unit, ::accepted, ::max, ::min).
struct MemberForm {
  std::string_view unit = {};             // "hours": "a whole number of hours from 0"
  std::string_view accepted = {};         // the whole accepted form, e.g. "an hour 0-23"
  std::optional<std::uint64_t> max = {};  // the largest whole number taken, below its type's
  std::uint64_t min = 0;                  // the least whole number an unsigned member takes
};

// `text` without a leading UTF-8 byte-order mark (EF BB BF).
constexpr std::string_view without_byte_order_mark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

class Reader {
 public:
  // The text is read past a leading UTF-8 byte-order mark.
  explicit Reader(std::string_view text) : text_(without_byte_order_mark(text)) {}

  // -- failure state: the first failure is kept; every read returns false after it.
  bool ok() const { return !error_; }
  const Error& error() const { return *error_; }
  // Fails with the position of the text consumed so far.
  bool fail_here(std::string message);
  // Fails with the position including the next byte (syntax errors at a character).
  bool fail_peek(std::string message);
  // The same with a fixed text of the message table.
  bool fail_here(Message m);
  bool fail_peek(Message m);
  // A record-level failure found inside an object: the rest of the object's closing is
  // consumed the way the reader would before reporting (blanks, then a '}' if next).
  bool fail_in_object(std::string message);
  bool fail_in_array(std::string message);
  // A failure found after a value was read whole, whose place only the enclosing container
  // knows (the members of a tagged union are judged once its value has been read): it has no
  // position until the reader of the record or list holding the value places it the way
  // fail_in_object and fail_in_array place theirs. Left unplaced at the top level, the
  // message carries no position.
  bool fail_unplaced(std::string message);
  bool unplaced() const { return error_ && unplaced_; }
  // The failure of a reader of held text (a tagged union's member) as this reader's: a member's
  // form failure as it is (it has no position), any other unplaced.
  bool fail_from(const Reader& held);
  // Fails naming the member being read, the accepted form and the value seen (no position).
  bool fail_member_form(const Unexpected& seen, std::string_view accepted);
  // The form of the member being read; returns the one it replaces.
  MemberForm swap_member_form(MemberForm form) { return std::exchange(member_form_, form); }
  // Places an unplaced failure inside an object or an array; returns false (a failure that has
  // its position, or none, is left as it is).
  bool place_in_object();
  bool place_in_array();

  // -- members that records skip (json_unread.hpp). With a list set, each record notes in it
  // the keys it does not declare, with their path and suggestion; without one (the default)
  // nothing is kept. The path is kept only while noting: records step into each member they
  // read by its key as written, lists and fixed tuples into each element by position, maps into
  // each entry by its key.
  void note_unread_members(UnreadMembers* list) { unread_ = list; }
  bool noting_unread() const { return unread_ != nullptr; }
  // For a reader of held text (a tagged union's members): stands where `parent` stands and
  // notes into the same list.
  void note_like(const Reader& parent) {
    unread_ = parent.unread_;
    path_ = parent.path_;
  }
  // The path is kept whether noting or not: it names a member whose value is refused.
  void enter_member(std::string_view key) { path_.push_back({key, 0, false}); }
  void enter_element(std::size_t index) { path_.push_back({{}, index, true}); }
  void leave_step() { path_.pop_back(); }
  // A key of the record being read that it does not declare; `known` are the record's keys.
  void note_unread(std::string_view key, std::span<const std::string_view> known);

  // -- low level
  // Skips blanks (space, tab, line feed, carriage return); the next byte or -1 at the end.
  int peek();
  void bump() { ++index_; }
  std::size_t index() const { return index_; }
  std::string_view text() const { return text_; }

  // -- scalar reads; on a value of another JSON type they fail with "invalid type".
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
  bool read_u128(unsigned __int128& out, std::string_view expected = "u128");
  bool read_float(double& out, std::string_view expected = "f64");
  // When the next value is null, consumes it and sets `was_null`.
  bool read_null_if_present(bool& was_null);
  // Consumes the next value, of any shape, checking its syntax only: nothing is kept and
  // numbers are not converted, so any well-formed value is accepted.
  bool skip_value();
  bool read_value(Value& out);
  // Consumes the next value (as far as the reader does for a type error) and fails with
  // "invalid type: {what it is}, expected {expected}".
  bool fail_invalid_type(std::string_view expected);

  // -- containers. Call after peek() returned '{' or '['.
  bool begin_object();  // consumes '{'
  // The next key, or has = false at the closing brace (not consumed).
  bool next_key(std::string& key, bool& has);
  bool object_colon();  // consumes ':' before a value
  bool end_object();    // consumes '}'
  bool begin_array();   // consumes '['
  // Positions at the next element, or has = false at the closing bracket (not consumed).
  bool next_element(bool& has);
  bool end_array();  // consumes ']' (an extra element fails with "trailing characters")
  // After the top-level value: only blanks may follow, else "trailing characters".
  bool finish();

 private:
  struct Number {
    enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string_view literal = {};  // the number as written
    bool out_of_range = false;      // a float beyond the largest double (kept only when asked)
  };
  // With convert = false only the syntax is checked (values of skipped members). A float beyond
  // the largest double fails with "number out of range", unless `keep_out_of_range`, which
  // returns it marked (for the member reading it to name).
  bool parse_number(Number& out, bool convert = true, bool keep_out_of_range = false);
  // A whole number written with a zero fraction ("6.0", "-3.00") as that whole number, and a
  // negative zero ("-0", "-0.0") as 0 (text::whole_number_text); any other number as it is.
  static Number whole_of_zero_fraction(const Number& n);
  // The length of a word that other writers put for numbers JSON has not ("NaN", "Infinity",
  // "-Infinity") at the reader's place, or 0.
  std::size_t non_json_number_word() const;
  // The values a numeric read takes: any number, or whole numbers from min to max.
  struct NumberRange {
    bool whole = false;
    std::int64_t min = 0;
    std::uint64_t max = 0;
  };
  // The next value of a numeric read; a value of another type fails with "invalid type", or
  // inside a member with the member's form.
  bool read_number(Number& out, std::string_view expected, const NumberRange& range);
  // Consumes the next value (as far as the reader does for a type error) and describes it.
  bool read_unexpected(Unexpected& out);
  // The accepted form of the member being read: its own, else that of `range` (with its
  // largest value for a value `above` the least).
  std::string number_accepted(const NumberRange& range, bool above) const;
  // A value that is no finite number (NaN, Infinity, a float too large for a double) read for
  // a numeric member: fails naming the member, its form and the value as written.
  bool fail_not_finite(std::string_view written, const NumberRange& range);
  bool in_member() const { return !path_.empty(); }
  // A number as the unexpected value a message names.
  static Unexpected unexpected_of(const Number& n);
  // Fails for a number a whole-number target cannot hold: a whole number as "invalid
  // value", a fraction as "invalid type".
  bool fail_number(const Number& n, std::string_view expected);
  bool parse_string_body(std::string& out);  // after the opening quote
  bool skip_string_body();                   // after the opening quote; keeps nothing
  bool parse_ident(std::string_view rest);   // after the first letter
  // Consumes the opening bracket of an object or an array.
  bool open_container();
  // Positions at the next member of the innermost open container, closed by `close`: `c` is
  // the next byte after any separator; `closed` is set at the closing bracket (not consumed).
  // `eof_message` names the container for a text that ends first.
  bool step_to_member(char close, Message eof_message, int& c, bool& closed);
  bool enter();
  void leave() { ++remaining_depth_; }
  Error position_error(std::string message, std::size_t index) const;

  std::string_view text_;
  std::size_t index_ = 0;
  std::optional<Error> error_;
  bool unplaced_ = false;
  int remaining_depth_ = 128;
  std::vector<bool> first_;  // per open container: no element read yet
  std::string scratch_;
  // One step of the path to the value being read: a member's key (a view of the key as the
  // reader of the enclosing record or map holds it while the member is read) or a position.
  struct PathStep {
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;
  };
  // The path text of where the reader stands, and of `key` read there.
  std::string path_text() const;
  std::string path_to(std::string_view key) const;
  MemberForm member_form_;
  UnreadMembers* unread_ = nullptr;
  std::vector<PathStep> path_;
};

// ---- Writer ------------------------------------------------------------------------------

class Writer {
 public:
  enum class Style { Pretty, Compact };
  explicit Writer(Style style = Style::Pretty) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);  // inside an object, before the member's value
  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  // Counts above 2^64 - 1 fail the writer with "number out of range".
  void u128(unsigned __int128 value);
  void number(double value);  // JSON float form; non-finite as null
  void number(float value);
  void string(std::string_view value);
  // A file path: fails with "path contains invalid UTF-8 characters" when not UTF-8.
  void path(std::string_view value);
  void value(const Value& value);
  // Pre-rendered compact JSON of one value (written as is).
  void raw(std::string_view json_text);
  // Records a failure (the first one is kept); finish() then returns it.
  void fail(std::string message);
  void fail(Message m);
  bool ok() const { return !error_; }
  tl::expected<std::string, Error> finish();

 private:
  void before_value();
  void newline_indent();
  // Opens or closes an object or an array with its bracket.
  void open_container(char bracket);
  void close_container(char bracket);
  Style style_;
  std::string out_;
  struct Level {
    bool has_value = false;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::optional<Error> error_;
};

// Writes `text` as a JSON string literal (with quotes) onto `out`.
void append_quoted(std::string& out, std::string_view text);

// ---- Codecs ------------------------------------------------------------------------------

// Specialise for each record and enum type (see the top of this file).
template <class T, class Enable = void>
struct Codec;

template <class T>
bool read_into(Reader& reader, T& out) {
  return Codec<T>::read(reader, out);
}
template <class T>
void write_value(Writer& writer, const T& value) {
  Codec<T>::write(writer, value);
}

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool read(Reader& r, T& out) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v = 0;
      if (!r.read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>()))
        return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v = 0;
      if (!r.read_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>())) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>)
      w.integer(v);
    else
      w.unsigned_integer(v);
  }
};
template <>
struct Codec<unsigned __int128> {
  static bool read(Reader& r, unsigned __int128& out) { return r.read_u128(out); }
  static void write(Writer& w, unsigned __int128 v) { w.u128(v); }
};
template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) { return r.read_float(out, "f64"); }
  static void write(Writer& w, double v) { w.number(v); }
};
template <>
struct Codec<float> {
  static bool read(Reader& r, float& out) {
    double v = 0;
    if (!r.read_float(v, "f32")) return false;
    out = static_cast<float>(v);
    return true;
  }
  static void write(Writer& w, float v) { w.number(v); }
};
template <>
struct Codec<Value> {
  static bool read(Reader& r, Value& out) { return r.read_value(out); }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

// null reads as nullopt; nullopt writes as null (records may skip it instead).
template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    bool was_null = false;
    if (!r.read_null_if_present(was_null)) return false;
    if (was_null) {
      out.reset();
      return true;
    }
    T value{};
    if (!Codec<T>::read(r, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    if (r.peek() != '[') return r.peek() < 0 ? r.fail_peek(Message::EofValue) : r.fail_invalid_type("a sequence");
    if (!r.begin_array()) return false;
    out.clear();
    for (;;) {
      bool has = false;
      if (!r.next_element(has)) return false;
      if (!has) break;
      T item{};
      r.enter_element(out.size());
      const bool read = Codec<T>::read(r, item);
      r.leave_step();
      if (!read) return r.place_in_array();
      out.push_back(std::move(item));
    }
    return r.end_array();
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Views into compiled-in tables (catalogue records hold text and lists as views): written
// only. A record member of such a type is written like a string or an array; reading it fails.
template <>
struct Codec<std::string_view> {
  static void write(Writer& w, std::string_view v) { w.string(v); }
};
template <class T>
struct Codec<std::span<const T>> {
  static void write(Writer& w, std::span<const T> v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Fixed-size tuples of one type, e.g. bounds [west, east, south, north].
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static bool read(Reader& r, std::array<T, N>& out) {
    if (r.peek() != '[')
      return r.peek() < 0 ? r.fail_peek(Message::EofValue)
                          : r.fail_invalid_type(message<Pattern::ExpectedArrayOfLength>(N));
    if (!r.begin_array()) return false;
    for (std::size_t i = 0; i < N; ++i) {
      bool has = false;
      if (!r.next_element(has)) return false;
      if (!has) return r.fail_in_array(invalid_length_message(i, message<Pattern::ExpectedArrayOfLength>(N)));
      r.enter_element(i);
      const bool read = Codec<T>::read(r, out[i]);
      r.leave_step();
      if (!read) return r.place_in_array();
    }
    return r.end_array();
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Text-keyed maps: written with byte-sorted keys; a repeated key keeps the last value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Reader& r, std::map<std::string, T>& out) {
    if (r.peek() != '{') return r.peek() < 0 ? r.fail_peek(Message::EofValue) : r.fail_invalid_type("a map");
    if (!r.begin_object()) return false;
    out.clear();
    for (;;) {
      std::string key;
      bool has = false;
      if (!r.next_key(key, has)) return false;
      if (!has) break;
      if (!r.object_colon()) return false;
      T item{};
      r.enter_member(key);
      const bool read = Codec<T>::read(r, item);
      r.leave_step();
      if (!read) return r.place_in_object();
      out[std::move(key)] = std::move(item);
    }
    return r.end_object();
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(k);
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
};

// ---- Records -----------------------------------------------------------------------------

struct FieldOptions {
  std::vector<std::string_view> aliases = {};  // other keys accepted when reading
  bool required = false;                       // absent -> "missing field `name`"
  bool array_required = false;                 // the array form must hold it all the same
  bool skip_if_none = false;                   // std::optional members: omit when empty on write
  bool skip_if_empty = false;                  // lists (and texts): omit when empty on write
  bool write = true;                           // false: read only
  std::string_view unit = {};                  // what its numbers count: "hours", "pixels"
  std::string_view accepted = {};              // its accepted form in full, for a refused value
  std::optional<std::uint64_t> max = {};       // its largest whole number, when below its type's
  std::uint64_t min = 0;                       // its least whole number (unsigned members)
};

// What the reader checks of a member's numbers beyond their type.
inline MemberForm member_form(const FieldOptions& options) {
  return {options.unit, options.accepted, options.max, options.min};
}

template <class R>
struct FieldDef {
  std::string_view name;
  FieldOptions options;
  std::function<bool(Reader&, R&)> read;
  std::function<void(Writer&, const R&)> write;
  std::function<bool(const R&)> is_none;   // set for std::optional members
  std::function<bool(const R&)> is_empty;  // set for members with empty() (lists, texts)
};

template <class>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Types whose codec reads as well as writes (the written-only views above do not).
template <class T>
concept ReadableJson = requires(Reader& r, T& value) {
  { Codec<T>::read(r, value) } -> std::same_as<bool>;
};

// A member bound through its pointer, read and written with Codec<M>. A member of a
// written-only type fails a read with "field `name` is written only".
template <class R, class M>
FieldDef<R> field(std::string_view name, M R::*member, FieldOptions options = {}) {
  FieldDef<R> f;
  f.name = name;
  f.options = std::move(options);
  if constexpr (ReadableJson<M>)
    f.read = [member](Reader& r, R& rec) { return Codec<M>::read(r, rec.*member); };
  else
    f.read = [name](Reader& r, R&) { return r.fail_here("field `" + std::string(name) + "` is written only"); };
  f.write = [member](Writer& w, const R& rec) { Codec<M>::write(w, rec.*member); };
  if constexpr (is_optional<M>::value) f.is_none = [member](const R& rec) { return !(rec.*member).has_value(); };
  if constexpr (requires(const M& m) {
                  { m.empty() } -> std::convertible_to<bool>;
                })
    f.is_empty = [member](const R& rec) { return (rec.*member).empty(); };
  return f;
}

// A member with its own reading and writing functions (for values whose JSON form the
// member's type does not fix).
template <class R>
FieldDef<R> custom_field(std::string_view name, std::function<bool(Reader&, R&)> read,
                         std::function<void(Writer&, const R&)> write, FieldOptions options = {}) {
  FieldDef<R> f;
  f.name = name;
  f.options = std::move(options);
  f.read = std::move(read);
  f.write = std::move(write);
  return f;
}

// A field of the record held in `member`, as a field of the holder: for flat JSON forms that
// repeat a nested record's members among their own (declared once, for the nested record).
template <class R, class M>
FieldDef<R> lift_field(M R::*member, const FieldDef<M>& inner) {
  FieldDef<R> f;
  f.name = inner.name;
  f.options = inner.options;
  f.read = [member, read = inner.read](Reader& r, R& rec) { return read(r, rec.*member); };
  f.write = [member, write = inner.write](Writer& w, const R& rec) { write(w, rec.*member); };
  if (inner.is_none) f.is_none = [member, is_none = inner.is_none](const R& rec) { return is_none(rec.*member); };
  if (inner.is_empty) f.is_empty = [member, is_empty = inner.is_empty](const R& rec) { return is_empty(rec.*member); };
  return f;
}

template <class R>
struct RecordSpec {
  std::string_view name;            // "RenderSpec": expected "struct RenderSpec"
  std::vector<FieldDef<R>> fields;  // declared order
  bool allow_array = true;          // accept [v1, v2, ...] in declared order
  std::string length_text = {};     // default "struct {name} with {n} elements"
};

namespace detail {
// Finds the field index of `key` (main name or alias), or -1.
template <class R>
int find_field(const RecordSpec<R>& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].name == key) return static_cast<int>(i);
    for (auto alias : spec.fields[i].options.aliases)
      if (alias == key) return static_cast<int>(i);
  }
  return -1;
}
// The keys a record accepts: each member's name, then its aliases, in declared order.
template <class R>
std::vector<std::string_view> accepted_keys(const RecordSpec<R>& spec) {
  std::vector<std::string_view> keys;
  for (const auto& f : spec.fields) {
    keys.push_back(f.name);
    keys.insert(keys.end(), f.options.aliases.begin(), f.options.aliases.end());
  }
  return keys;
}
std::string record_expected(std::string_view name);
std::string record_length_text(std::string_view name, std::size_t count);
template <class R>
std::string length_text(const RecordSpec<R>& spec) {
  return spec.length_text.empty() ? record_length_text(spec.name, spec.fields.size()) : spec.length_text;
}
// The position of the first member from `from` on that the array form must hold, or the
// member count when none must.
template <class R>
std::size_t first_array_required(const RecordSpec<R>& spec, std::size_t from) {
  for (std::size_t j = from; j < spec.fields.size(); ++j)
    if (spec.fields[j].options.required || spec.fields[j].options.array_required) return j;
  return spec.fields.size();
}
}  // namespace detail

// Reads a record into `out` (whose members hold the defaults) by its spec.
template <class R>
bool read_record(Reader& r, R& out, const RecordSpec<R>& spec) {
  const int c = r.peek();
  if (c < 0) return r.fail_peek(Message::EofValue);
  if (c == '{') {
    if (!r.begin_object()) return false;
    std::vector<bool> seen(spec.fields.size(), false);
    std::string key;
    for (;;) {
      bool has = false;
      if (!r.next_key(key, has)) return false;
      if (!has) break;
      const int index = detail::find_field(spec, key);
      if (index >= 0 && seen[static_cast<std::size_t>(index)])
        return r.fail_in_object(message<Pattern::DuplicateField>(spec.fields[static_cast<std::size_t>(index)].name));
      if (!r.object_colon()) return false;
      if (index < 0) {
        if (!r.skip_value()) return false;
        if (r.noting_unread()) r.note_unread(key, detail::accepted_keys(spec));
        continue;
      }
      seen[static_cast<std::size_t>(index)] = true;
      const FieldDef<R>& f = spec.fields[static_cast<std::size_t>(index)];
      r.enter_member(key);
      const MemberForm outer = r.swap_member_form(member_form(f.options));
      const bool read = f.read(r, out);
      r.swap_member_form(outer);
      r.leave_step();
      if (!read) return r.place_in_object();
    }
    if (!r.end_object()) return false;
    for (std::size_t i = 0; i < spec.fields.size(); ++i)
      if (!seen[i] && spec.fields[i].options.required)
        return r.fail_here(message<Pattern::MissingField>(spec.fields[i].name));
    return true;
  }
  if (c == '[' && spec.allow_array) {
    if (!r.begin_array()) return false;
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      bool has = false;
      if (!r.next_element(has)) return false;
      if (!has) {
        // Members left off the end keep their defaults up to the first one the array form
        // needs, whose position the message gives.
        const std::size_t missing = detail::first_array_required(spec, i);
        if (missing < spec.fields.size())
          return r.fail_in_array(invalid_length_message(missing, detail::length_text(spec)));
        break;
      }
      const FieldDef<R>& f = spec.fields[i];
      r.enter_member(f.name);
      const MemberForm outer = r.swap_member_form(member_form(f.options));
      const bool read = f.read(r, out);
      r.swap_member_form(outer);
      r.leave_step();
      if (!read) return r.place_in_array();
    }
    return r.end_array();
  }
  return r.fail_invalid_type(detail::record_expected(spec.name));
}

// The members of a record, inside an object the caller opened.
template <class R>
void write_record_members(Writer& w, const R& value, const RecordSpec<R>& spec) {
  for (const auto& f : spec.fields) {
    if (!f.options.write) continue;
    if (f.options.skip_if_none && f.is_none && f.is_none(value)) continue;
    if (f.options.skip_if_empty && f.is_empty && f.is_empty(value)) continue;
    w.key(f.name);
    f.write(w, value);
  }
}

template <class R>
void write_record(Writer& w, const R& value, const RecordSpec<R>& spec) {
  w.begin_object();
  write_record_members(w, value, spec);
  w.end_object();
}

// Base for record codecs: derive `Codec<R>` from it and give it `static spec()`.
template <class R>
struct RecordCodec {
  static bool read(Reader& r, R& out) { return read_record(r, out, Codec<R>::spec()); }
  static void write(Writer& w, const R& v) { write_record(w, v, Codec<R>::spec()); }
};

// ---- Enums -------------------------------------------------------------------------------

template <class E>
struct EnumSpec {
  std::string_view name;
  std::vector<std::pair<E, std::string_view>> variants;  // declared order
};

template <class E>
std::optional<std::string_view> variant_name(const EnumSpec<E>& spec, E value) {
  for (const auto& [v, n] : spec.variants)
    if (v == value) return n;
  return std::nullopt;
}

namespace detail {
bool read_variant_word(Reader& r, std::string& word, const std::vector<std::string_view>& names, std::size_t& index);
}

// Reads a unit variant: a string equal to one of the names, or {"Name": null}.
template <class E>
bool read_enum(Reader& r, E& out, const EnumSpec<E>& spec) {
  std::vector<std::string_view> names;
  names.reserve(spec.variants.size());
  for (const auto& [v, n] : spec.variants) names.push_back(n);
  std::string word;
  std::size_t index = 0;
  if (!detail::read_variant_word(r, word, names, index)) return false;
  out = spec.variants[index].first;
  return true;
}

template <class E>
struct EnumCodec {
  static bool read(Reader& r, E& out) { return read_enum(r, out, Codec<E>::spec()); }
  static void write(Writer& w, const E& v) {
    auto name = variant_name(Codec<E>::spec(), v);
    if (name)
      w.string(*name);
    else
      w.fail(message<Pattern::UnknownEnumValue>(Codec<E>::spec().name));
  }
};

// ---- Entry points ------------------------------------------------------------------------

// Reads one value of type T from the whole text (blanks around it allowed).
template <class T>
tl::expected<void, Error> read_text_into(std::string_view text, T& out) {
  Reader r(text);
  if (!Codec<T>::read(r, out) || !r.finish()) return tl::unexpected(r.error());
  return {};
}
template <class T>
tl::expected<T, Error> read(std::string_view text) {
  T value{};
  auto res = read_text_into(text, value);
  if (!res) return tl::unexpected(res.error());
  return value;
}
// The same, giving the members that records skipped (json_unread.hpp) in `*unread`, in document
// order, when `unread` is not null; `*unread` is left unchanged when the reading fails.
template <class T>
tl::expected<T, Error> read(std::string_view text, UnreadMembers* unread) {
  if (!unread) return read<T>(text);
  T value{};
  UnreadMembers noted;
  Reader r(text);
  r.note_unread_members(&noted);
  if (!Codec<T>::read(r, value) || !r.finish()) return tl::unexpected(r.error());
  *unread = std::move(noted);
  return value;
}
tl::expected<Value, Error> parse(std::string_view text);

// The generic value of anything with a codec: records become objects, so writing the result
// lists every object's members in ascending byte order (the form of reports assembled as
// generic values). Numbers keep their exact values.
template <class T>
tl::expected<Value, Error> to_value(const T& value) {
  Writer w(Writer::Style::Compact);
  Codec<T>::write(w, value);
  auto text = w.finish();
  if (!text) return tl::unexpected(text.error());
  return parse(*text);
}
// Pretty text of `value` with byte-sorted keys at every level.
template <class T>
tl::expected<std::string, Error> write_sorted(const T& value) {
  auto generic = to_value(value);
  if (!generic) return tl::unexpected(generic.error());
  Writer w(Writer::Style::Pretty);
  w.value(*generic);
  return w.finish();
}

// Inserts the generic value of `value` under `key` into `object` (a report being assembled as a
// sorted map); the first writer failure is returned and `object` is then left unchanged.
template <class T>
tl::expected<void, Error> insert_member(Value::Object& object, const std::string& key, const T& value) {
  auto generic = to_value(value);
  if (!generic) return tl::unexpected(generic.error());
  object.insert_or_assign(key, std::move(*generic));
  return {};
}

template <class T>
tl::expected<std::string, Error> write_text(const T& value, Writer::Style style = Writer::Style::Pretty) {
  Writer w(style);
  Codec<T>::write(w, value);
  return w.finish();
}
// The pretty text; a writer failure gives its message text instead (use write_text to see it).
template <class T>
std::string to_pretty(const T& value) {
  auto res = write_text(value, Writer::Style::Pretty);
  return res ? *res : res.error().to_string();
}
template <class T>
std::string to_compact(const T& value) {
  auto res = write_text(value, Writer::Style::Compact);
  return res ? *res : res.error().to_string();
}

}  // namespace velmora_core::json
