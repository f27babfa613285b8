#include "velmora_core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "velmora_core/text.hpp"

namespace velmora_core::json {

// ---- Error -------------------------------------------------------------------------------

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// When the text does not even parse as JSON, the syntax fault is what matters, so the positioned
// form is returned. Otherwise the member path is named in place of a line and column.
std::string Error::to_member_string(std::string_view text) const {
  if (line == 0) return message;
  if (!parse(text)) return to_string();
  if (path.empty()) return message;
  return message + " in member '" + path + "'";
}

// ---- Value -------------------------------------------------------------------------------

Value::Value(long long v) {
  // Non-negative values are stored as unsigned, matching what the reader makes from text. So
  // `Value(5LL)` is `Kind::Unsigned` and compares equal to a parsed "5".
  if (v < 0)
    data_ = static_cast<std::int64_t>(v);
  else
    data_ = static_cast<std::uint64_t>(v);
}

Value::Kind Value::kind() const {
  // The mapping follows the order of the variant's alternatives. Adding or reordering an
  // alternative means changing these cases too.
  switch (data_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2: return Kind::Unsigned;
    case 3: return Kind::Signed;
    case 4: return Kind::Float;
    case 5: return Kind::String;
    case 6: return Kind::Array;
    default: return Kind::Object;
  }
}

bool Value::is_number() const {
  const Kind k = kind();
  return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float;
}

// Only a stored unsigned value is returned here. A signed value is always negative, so it gives no
// result.
std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

// An unsigned value is converted only while it fits. For example, 2^63 exceeds INT64_MAX and gives
// nullopt.
std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&data_))
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
  return std::nullopt;
}

// Any number kind converts to double. An integer above 2^53 may round in the conversion.
std::optional<double> Value::as_f64() const {
  if (auto* f = std::get_if<double>(&data_)) return *f;
  if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  return std::nullopt;
}

const Value::Array* Value::as_array() const {
  if (auto* a = std::get_if<std::shared_ptr<Array>>(&data_)) return a->get();
  return nullptr;
}
const Value::Object* Value::as_object() const {
  if (auto* o = std::get_if<std::shared_ptr<Object>>(&data_)) return o->get();
  return nullptr;
}
// Mutable access copies a shared container first, so copies of a value never alias.
Value::Array* Value::as_array() {
  auto* a = std::get_if<std::shared_ptr<Array>>(&data_);
  if (!a) return nullptr;
  // A use count above 1 means another `Value` shares this container. A private copy replaces the
  // shared pointer before a mutable pointer is handed out. The const overloads above never copy.
  if (a->use_count() > 1) *a = std::make_shared<Array>(**a);
  return a->get();
}
Value::Object* Value::as_object() {
  auto* o = std::get_if<std::shared_ptr<Object>>(&data_);
  if (!o) return nullptr;
  if (o->use_count() > 1) *o = std::make_shared<Object>(**o);
  return o->get();
}

// Gives null both for a value that is not an object and for a missing key.
const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  auto it = o->find(std::string(key));
  return it == o->end() ? nullptr : &it->second;
}

Value& Value::operator[](const std::string& key) {
  // Any value that is not an object is replaced by an empty one, discarding what it held; a
  // string, for example, becomes {}. A missing key then gets a default `Value`, which is null.
  if (!as_object()) *this = Value(Object{});
  return (*as_object())[key];
}

void Value::push_back(Value item) {
  // As with `operator[]`, a value that is not an array is replaced by an empty array before the
  // item is appended.
  if (!as_array()) *this = Value(Array{});
  as_array()->push_back(std::move(item));
}

bool Value::operator==(const Value& other) const {
  // Kinds must match first, so `Value(5.0)` never equals `Value(5ULL)`. Containers are compared by
  // content, because comparing the variants directly would compare the shared pointers.
  if (data_.index() != other.data_.index()) return false;
  if (auto* a = as_array()) return *a == *other.as_array();
  if (auto* o = as_object()) return *o == *other.as_object();
  return data_ == other.data_;
}

// ---- Messages ----------------------------------------------------------------------------

std::string Unexpected::to_string() const {
  switch (kind) {
    case Kind::Bool: return message<Pattern::SeenBoolean>(boolean ? "true" : "false");
    case Kind::Unsigned: return message<Pattern::SeenInteger>(u);
    case Kind::Signed: return message<Pattern::SeenInteger>(i);
    case Kind::Float: {
      // Plain decimal digits (never an exponent), with ".0" when the text has no point.
      std::string digits = text::format_float(f);
      // For example, f = 3 formats as "3" and is shown as "3.0". Non-finite values get no suffix.
      if (std::isfinite(f) && digits.find('.') == std::string::npos) digits += ".0";
      return message<Pattern::SeenFloat>(digits);
    }
    case Kind::String: return message<Pattern::SeenString>(text::quote_debug(text));
    case Kind::Null: return "null";
    case Kind::Sequence: return "sequence";
    case Kind::Map: return "map";
    case Kind::Other: return text;
  }
  return text;
}

std::string Unexpected::value_text() const {
  // A number keeps the literal as it was written, so "1e3" is shown as 1e3 rather than a
  // reformatted 1000.0.
  if (!literal.empty() && (kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float)) return literal;
  switch (kind) {
    case Kind::Bool: return boolean ? "true" : "false";
    case Kind::Unsigned: return std::to_string(u);
    case Kind::Signed: return std::to_string(i);
    case Kind::Float: {
      std::string digits = text::format_float(f);
      if (std::isfinite(f) && digits.find('.') == std::string::npos) digits += ".0";
      return digits;
    }
    case Kind::String: {
      std::string quoted;
      append_quoted(quoted, text);
      return quoted;
    }
    case Kind::Null: return "null";
    // These are worded to read as a member's value inside a sentence, unlike the bare "sequence"
    // and "map" of `to_string`.
    case Kind::Sequence: return "a list";
    case Kind::Map: return "an object";
    case Kind::Other: return text;
  }
  return text;
}

std::string whole_number_form(std::string_view unit, std::int64_t min, std::optional<std::uint64_t> max) {
  // An empty unit picks the patterns that name no unit. A missing max picks the "from" form, which
  // gives only the lower bound.
  if (unit.empty())
    return max ? message<Pattern::WholeNumberFromTo>(min, *max) : message<Pattern::WholeNumberFrom>(min);
  return max ? message<Pattern::WholeNumberOfFromTo>(unit, min, *max) : message<Pattern::WholeNumberOfFrom>(unit, min);
}

std::string number_form(std::string_view unit) {
  return unit.empty() ? message<Pattern::NumberAny>() : message<Pattern::NumberOf>(unit);
}

std::string member_form_message(std::string_view member, std::string_view accepted, std::string_view value) {
  return message<Pattern::MemberMustBe>(member, accepted, value);
}

std::string invalid_type_message(const Unexpected& unexpected, std::string_view expected) {
  return message<Pattern::InvalidType>(unexpected.to_string(), expected);
}

std::string invalid_value_message(const Unexpected& unexpected, std::string_view expected) {
  return message<Pattern::InvalidValue>(unexpected.to_string(), expected);
}

std::string unknown_variant_message(std::string_view variant, const std::vector<std::string_view>& expected) {
  // Zero, one or two names each have their own pattern. More are joined with commas, so a, b, c
  // becomes "`a`, `b`, `c`".
  switch (expected.size()) {
    case 0: return message<Pattern::UnknownVariantNone>(variant);
    case 1: return message<Pattern::UnknownVariantOne>(variant, expected[0]);
    case 2: return message<Pattern::UnknownVariantTwo>(variant, expected[0], expected[1]);
    default: break;
  }
  std::string list;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) list += ", ";
    list += "`" + std::string(expected[i]) + "`";
  }
  return message<Pattern::UnknownVariantList>(variant, list);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return message<Pattern::InvalidLength>(length, expected);
}

namespace detail {
std::string record_expected(std::string_view name) { return message<Pattern::ExpectedRecord>(name); }
std::string record_length_text(std::string_view name, std::size_t count) {
  // A count of 1 picks the singular wording; any other count, including 0, picks the plural.
  return count == 1 ? message<Pattern::ExpectedRecordOfOne>(name, count)
                    : message<Pattern::ExpectedRecordOfMany>(name, count);
}
}  // namespace detail

// ---- Reader: positions and failures ------------------------------------------------------

Error Reader::position_error(std::string message, std::size_t index) const {
  if (index > text_.size()) index = text_.size();
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return Error{std::move(message), line, index - start_of_line, path_text()};
}

bool Reader::fail_here(std::string message) {
  // Only the first error is kept, so a caller failing in turn cannot overwrite the real cause.
  if (!error_) error_ = position_error(std::move(message), index_);
  return false;
}

bool Reader::fail_peek(std::string message) {
  // `peek` has already skipped whitespace, so `index_ + 1` puts the column just past the character
  // that was seen. A character at the start of a line gets column 1.
  if (!error_) error_ = position_error(std::move(message), index_ + 1);
  return false;
}

bool Reader::fail_here(Message m) { return fail_here(message(m)); }

bool Reader::fail_peek(Message m) { return fail_peek(message(m)); }

bool Reader::fail_in_object(std::string message) {
  if (error_) return false;
  // A closing brace next is stepped over, so the error points just after the object it concerns.
  if (peek() == '}') bump();
  return fail_here(std::move(message));
}

bool Reader::fail_in_array(std::string message) {
  if (error_) return false;
  const int c = peek();
  // A closing bracket is stepped over. After a comma, the comma is consumed and `peek` skips the
  // whitespace after it, so the position lands on the next element.
  if (c == ']') {
    bump();
  } else if (c == ',') {
    bump();
    peek();
  }
  return fail_here(std::move(message));
}

bool Reader::fail_unplaced(std::string message) {
  if (error_) return false;
  // Recorded with no position and flagged unplaced, so that the container holding this value can
  // place it later through `place_in_object` or `place_in_array`.
  error_ = Error{std::move(message), 0, 0, path_text()};
  unplaced_ = true;
  return false;
}

bool Reader::place_in_object() {
  // Returns false whether or not it placed anything. When no unplaced error is pending, it changes
  // nothing.
  if (!unplaced()) return false;
  std::string message = std::move(error_->message);
  std::string path = std::move(error_->path);
  // The slot is cleared before `fail_in_object`, because that call returns at once while an error
  // is held.
  error_.reset();
  unplaced_ = false;
  fail_in_object(std::move(message));
  error_->path = std::move(path);  // the member judged, not the record that places it
  return false;
}

bool Reader::place_in_array() {
  if (!unplaced()) return false;
  // Does the same as `place_in_object`, with the array's rules: the position goes past a closing
  // bracket or past a comma.
  std::string message = std::move(error_->message);
  std::string path = std::move(error_->path);
  error_.reset();
  unplaced_ = false;
  fail_in_array(std::move(message));
  error_->path = std::move(path);
  return false;
}

int Reader::peek() {
  // Skipping whitespace moves `index_` for good, so later position reports start at the value
  // itself.
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      ++index_;
    else
      return static_cast<unsigned char>(c);
  }
  return -1;
}

bool Reader::enter() {
  // The budget is spent on each container opened. Reaching zero fails at the bracket rather than
  // recursing further.
  if (--remaining_depth_ <= 0) return fail_peek(Message::RecursionLimit);
  return true;
}

// ---- Reader: lexical pieces --------------------------------------------------------------

bool Reader::parse_ident(std::string_view rest) {
  // The caller has already consumed the first letter. For "nul" at the end of the text the result
  // is EofValue; for "nulx" it is ExpectedIdent.
  for (char expected : rest) {
    if (index_ >= text_.size()) return fail_here(Message::EofValue);
    const char c = text_[index_++];
    if (c != expected) return fail_here(Message::ExpectedIdent);
  }
  return true;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Reader::parse_string_body(std::string& out) {
  // Called with `index_` just past the opening quote. Runs of plain bytes are appended in bulk
  // from `start`, either at the closing quote or at a backslash.
  out.clear();
  std::size_t start = index_;
  auto read_hex4 = [&](unsigned& value) -> bool {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      if (index_ >= text_.size()) return fail_here(Message::EofString);
      const int d = hex_digit(text_[index_++]);
      if (d < 0) return fail_here(Message::InvalidEscape);
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  for (;;) {
    if (index_ >= text_.size()) return fail_here(Message::EofString);
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      out.append(text_.substr(start, index_ - start));
      ++index_;
      break;
    }
    // Raw control bytes must be escaped in JSON. `index_` is advanced first so that the error
    // points past the byte.
    if (c < 0x20) {
      ++index_;
      return fail_here(Message::ControlCharacterInString);
    }
    if (c != '\\') {
      ++index_;
      continue;
    }
    out.append(text_.substr(start, index_ - start));
    ++index_;
    if (index_ >= text_.size()) return fail_here(Message::EofString);
    const char e = text_[index_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        unsigned first = 0;
        if (!read_hex4(first)) return false;
        char32_t cp = first;
        // A low surrogate with no high surrogate before it is rejected at once.
        if (first >= 0xDC00 && first <= 0xDFFF) return fail_here(Message::LoneLeadingSurrogate);
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (index_ + 1 >= text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u') {
            if (index_ >= text_.size()) return fail_here(Message::EofString);
            return fail_here(Message::UnexpectedEndOfHexEscape);
          }
          index_ += 2;
          unsigned second = 0;
          if (!read_hex4(second)) return false;
          if (second < 0xDC00 || second > 0xDFFF) return fail_here(Message::LoneLeadingSurrogate);
          cp = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default: return fail_here(Message::InvalidEscape);
    }
    start = index_;
  }
  // Bytes copied raw were not checked along the way, so the whole result is checked once here.
  // Escapes always append UTF-8 already.
  if (!text::is_valid_utf8(out)) return fail_here(Message::InvalidUnicodeCodePoint);
  return true;
}

// The accepted form is an optional '-', then an integer part with no leading zero, an optional
// fraction and an optional exponent. A leading '+' or '.' fails.
bool Reader::parse_number(Number& out, bool convert, bool keep_out_of_range) {
  const std::size_t begin = index_;
  bool negative = false;
  if (index_ < text_.size() && text_[index_] == '-') {
    negative = true;
    ++index_;
  }
  auto digit_at = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (!digit_at(index_)) {
    if (index_ >= text_.size()) return fail_peek(Message::EofValue);
    return fail_peek(Message::InvalidNumber);
  }
  const std::size_t int_begin = index_;
  if (text_[index_] == '0') {
    ++index_;
    // "0" alone is allowed, but "01" is rejected.
    if (digit_at(index_)) return fail_peek(Message::InvalidNumber);
  } else {
    while (digit_at(index_)) ++index_;
  }
  bool is_float = false;
  if (index_ < text_.size() && text_[index_] == '.') {
    is_float = true;
    ++index_;
    if (!digit_at(index_)) {
      if (index_ >= text_.size()) return fail_peek(Message::EofValue);
      return fail_peek(Message::InvalidNumber);
    }
    while (digit_at(index_)) ++index_;
  }
  if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    is_float = true;
    ++index_;
    if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (!digit_at(index_)) {
      if (index_ >= text_.size()) return fail_peek(Message::EofValue);
      return fail_peek(Message::InvalidNumber);
    }
    while (digit_at(index_)) ++index_;
  }
  // With `convert` false, the text is only checked for form, which is what `skip_value` relies on.
  if (!convert) return true;
  const std::string_view literal = text_.substr(begin, index_ - begin);
  out.literal = literal;
  if (!is_float) {
    // Only the digits, without the sign, are parsed. A run that overflows 64 bits makes
    // `from_chars` fail, and the number falls through to a double; "18446744073709551616", for
    // example, becomes a Float.
    const std::string_view digits = text_.substr(int_begin, index_ - int_begin);
    std::uint64_t magnitude = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (res.ec == std::errc()) {
      if (!negative) {
        out.kind = Number::Kind::Unsigned;
        out.u = magnitude;
        return true;
      }
      // "-0" and magnitudes beyond the signed range are floating values.
      if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        out.kind = Number::Kind::Signed;
        // The subtraction wraps in unsigned arithmetic. A magnitude of 2^63 from
        // "-9223372036854775808" thus becomes INT64_MIN.
        out.i = static_cast<std::int64_t>(0 - magnitude);
        return true;
      }
    }
  }
  double value = 0;
  auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // On overflow `from_chars` leaves `value` untouched. `strtod`, given a NUL-terminated copy,
  // supplies the infinity instead, as for "1e400", and that infinity is caught just below.
  if (res.ec == std::errc::result_out_of_range) {
    const std::string copy(literal);
    value = std::strtod(copy.c_str(), nullptr);
  }
  out.kind = Number::Kind::Float;
  out.f = value;
  if (!std::isfinite(value)) {
    // Inside a member, the number is flagged rather than failed, so that the caller can report a
    // member-form message that names the member.
    if (!keep_out_of_range) return fail_here(Message::NumberOutOfRange);
    out.out_of_range = true;
  }
  return true;
}

// Non-floats are returned as they are. The literal is kept either way, so messages still show what
// was written.
Reader::Number Reader::whole_of_zero_fraction(const Number& n) {
  if (n.kind != Number::Kind::Float) return n;
  const std::string_view whole_text = text::whole_number_text(n.literal);
  // A whole text as long as the literal means no shorter whole form was found, so the float is
  // kept.
  if (whole_text.size() == n.literal.size()) return n;
  const bool negative = whole_text.front() == '-';
  const std::string_view digits = whole_text.substr(negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return n;
  Number whole = n;
  // A negative zero becomes Unsigned 0. A negative magnitude beyond 2^63 cannot be held as signed,
  // so the float is kept.
  if (!negative || magnitude == 0) {
    whole.kind = Number::Kind::Unsigned;
    whole.u = magnitude;
  } else if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    whole.kind = Number::Kind::Signed;
    whole.i = static_cast<std::int64_t>(0 - magnitude);
  } else {
    return n;
  }
  return whole;
}

std::size_t Reader::non_json_number_word() const {
  // The match must start exactly at `index_`. The result is the length consumed, for example 8 for
  // "Infinity", and 0 when nothing matches.
  for (std::string_view word : {std::string_view("NaN"), std::string_view("Infinity"), std::string_view("-Infinity")})
    if (text_.substr(index_, word.size()) == word) return word.size();
  return 0;
}

// ---- Reader: values ----------------------------------------------------------------------

bool Reader::fail_invalid_type(std::string_view expected) {
  Unexpected u;
  // The offending value is read so that it can be described. This consumes it, so the position
  // falls after it.
  if (!read_unexpected(u)) return false;
  // NaN and Infinity are no JSON: their member names them, as no position would.
  if (u.kind == Unexpected::Kind::Other && in_member()) return fail_member_form(u, expected);
  return fail_here(invalid_type_message(u, expected));
}

bool Reader::fail_member_form(const Unexpected& seen, std::string_view accepted) {
  if (error_) return false;
  // No line is set and `unplaced_` is cleared, so `place_in_object` and `place_in_array` leave
  // this message alone. The member is named inside the message through `path_text()`.
  error_ = Error{member_form_message(path_text(), accepted, seen.value_text()), 0, 0};
  unplaced_ = false;
  return false;
}

bool Reader::fail_from(const Reader& held) {
  if (error_) return false;
  // A form failure names its member and needs no position; any other is placed by the
  // container that holds the union.
  if (!held.unplaced() && held.error().line == 0) {
    error_ = held.error();
    unplaced_ = false;
    return false;
  }
  fail_unplaced(held.error().message);
  // The held path names the member that failed inside the other reader, so it replaces this
  // reader's path.
  if (!held.error().path.empty()) error_->path = held.error().path;
  return false;
}

bool Reader::read_unexpected(Unexpected& u) {
  if (error_) return false;
  const int c = peek();
  switch (c) {
    case -1: return fail_peek(Message::EofValue);
    case 'n':
      bump();
      if (!parse_ident("ull")) return false;
      u.kind = Unexpected::Kind::Null;
      break;
    case 't':
      bump();
      if (!parse_ident("rue")) return false;
      u.kind = Unexpected::Kind::Bool;
      u.boolean = true;
      break;
    case 'f':
      bump();
      if (!parse_ident("alse")) return false;
      u.kind = Unexpected::Kind::Bool;
      break;
    case '"':
      bump();
      if (!parse_string_body(scratch_)) return false;
      u.kind = Unexpected::Kind::String;
      u.text = scratch_;
      break;
    // For '[' and '{' nothing is consumed; only the kind is recorded.
    case '[': u.kind = Unexpected::Kind::Sequence; break;
    case '{': u.kind = Unexpected::Kind::Map; break;
    default:
      // NaN and Infinity are recognised only inside a member. Elsewhere they reach
      // `ExpectedValue`.
      if (const std::size_t word = in_member() ? non_json_number_word() : 0; word > 0) {
        u.kind = Unexpected::Kind::Other;
        u.text = std::string(text_.substr(index_, word));
        index_ += word;
        break;
      }
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        u = unexpected_of(n);
        break;
      }
      return fail_peek(Message::ExpectedValue);
  }
  return true;
}

bool Reader::read_null_if_present(bool& was_null) {
  was_null = false;
  if (error_) return false;
  // Any character other than 'n' leaves the input untouched and returns true with `was_null`
  // false.
  if (peek() != 'n') return true;
  bump();
  if (!parse_ident("ull")) return false;
  was_null = true;
  return true;
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  if (error_) return false;
  const int c = peek();
  if (c < 0) return fail_peek(Message::EofValue);
  if (c != '"') return fail_invalid_type(expected);
  bump();
  return parse_string_body(out);
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  if (error_) return false;
  const int c = peek();
  if (c < 0) return fail_peek(Message::EofValue);
  if (c == 't') {
    bump();
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    bump();
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return fail_invalid_type(expected);
}

std::string Reader::number_accepted(const NumberRange& range, bool above) const {
  // A member's own accepted text wins. Next, a range that is not whole gives a plain number form,
  // and last comes the whole-number range.
  if (!member_form_.accepted.empty()) return std::string(member_form_.accepted);
  if (!range.whole) return number_form(member_form_.unit);
  // An unsigned member names its largest value only to a value above it.
  const bool name_max = range.min < 0 || above;
  return whole_number_form(member_form_.unit, range.min, name_max ? std::optional(range.max) : std::nullopt);
}

bool Reader::fail_not_finite(std::string_view written, const NumberRange& range) {
  std::string accepted = number_accepted(range, false);
  // "a number [of {unit}]" is "a finite number [...]" here; whole and own forms say it already.
  if (member_form_.accepted.empty() && !range.whole) accepted.insert(2, "finite ");
  return fail_member_form(Unexpected{.kind = Unexpected::Kind::Other, .text = std::string(written)}, accepted);
}

bool Reader::read_number(Number& out, std::string_view expected, const NumberRange& range) {
  if (error_) return false;
  const int c = peek();
  if (c < 0) return fail_peek(Message::EofValue);
  // A NaN or Infinity word inside a member is consumed and reported in the member's form, quoting
  // the word as written.
  if (const std::size_t word = in_member() ? non_json_number_word() : 0; word > 0) {
    const std::string_view written = text_.substr(index_, word);
    index_ += word;
    return fail_not_finite(written, range);
  }
  if (!(c == '-' || (c >= '0' && c <= '9'))) {
    // Outside a member this is a type error at the current position. Inside one, the value is read
    // and judged against the member's form.
    if (!in_member()) return fail_invalid_type(expected);
    Unexpected u;
    if (!read_unexpected(u)) return false;
    return fail_member_form(u, number_accepted(range, false));
  }
  // Outside a member, an infinite result fails in `parse_number` itself with `NumberOutOfRange` at
  // its position.
  if (!parse_number(out, /*convert=*/true, /*keep_out_of_range=*/in_member())) return false;
  if (out.out_of_range) return fail_not_finite(out.literal, range);
  // A whole-number member takes a whole number written with a zero fraction ("6.0").
  if (range.whole && in_member()) out = whole_of_zero_fraction(out);
  return true;
}

Unexpected Reader::unexpected_of(const Number& n) {
  Unexpected u;
  u.literal = std::string(n.literal);
  switch (n.kind) {
    case Number::Kind::Unsigned:
      u.kind = Unexpected::Kind::Unsigned;
      u.u = n.u;
      break;
    case Number::Kind::Signed:
      u.kind = Unexpected::Kind::Signed;
      u.i = n.i;
      break;
    case Number::Kind::Float:
      u.kind = Unexpected::Kind::Float;
      u.f = n.f;
      break;
  }
  return u;
}

bool Reader::fail_number(const Number& n, std::string_view expected) {
  const Unexpected u = unexpected_of(n);
  if (n.kind == Number::Kind::Float) return fail_here(invalid_type_message(u, expected));
  return fail_here(invalid_value_message(u, expected));
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number n;
  // A member can narrow the range. The member's min is clamped to max, so for a member range of 1
  // to 10 under a caller max of 255, the bounds become 1 to 10.
  if (in_member() && member_form_.max) max = std::min(max, *member_form_.max);
  const std::uint64_t min = in_member() ? std::min(member_form_.min, max) : 0;
  const NumberRange range{true, static_cast<std::int64_t>(min), max};
  if (!read_number(n, expected, range)) return false;
  // Only an Unsigned number in range passes. A negative or fractional value falls through to the
  // failure paths below.
  if (n.kind == Number::Kind::Unsigned && n.u >= min && n.u <= max) {
    out = n.u;
    return true;
  }
  // Outside a member, a float gives an invalid type error and an integer outside the range gives
  // an invalid value error.
  if (!in_member()) return fail_number(n, expected);
  // Past the largest value: a whole number above it, or a float from max + 1 on (2^64 for u64).
  const bool above = (n.kind == Number::Kind::Unsigned && n.u > max) ||
                     (n.kind == Number::Kind::Float && n.f >= static_cast<double>(max) + 1.0);
  return fail_member_form(unexpected_of(n), number_accepted(range, above));
}

bool Reader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  Number n;
  // Only the member's max narrows a signed range here. The caller's min stays in force.
  if (in_member() && member_form_.max && *member_form_.max < static_cast<std::uint64_t>(max))
    max = static_cast<std::int64_t>(*member_form_.max);
  const NumberRange range{true, min, static_cast<std::uint64_t>(max)};
  if (!read_number(n, expected, range)) return false;
  // Non-negative numbers arrive as Unsigned, so they are checked against max alone.
  if (n.kind == Number::Kind::Unsigned && n.u <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  if (n.kind == Number::Kind::Signed && n.i >= min && n.i <= max) {
    out = n.i;
    return true;
  }
  // Inside a member, the failure always names the max.
  if (in_member()) return fail_member_form(unexpected_of(n), number_accepted(range, true));
  return fail_number(n, expected);
}

bool Reader::read_u128(unsigned __int128& out, std::string_view expected) {
  if (error_) return false;
  const int c = peek();
  if (c < 0) return fail_peek(Message::EofValue);
  if (c >= '0' && c <= '9') {
    // Whole numbers beyond 64 bits are read exactly here.
    std::size_t end = index_;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    const bool plain = end >= text_.size() || (text_[end] != '.' && text_[end] != 'e' && text_[end] != 'E');
    // Only a plain run of digits, with no fraction, no exponent and no leading zero, is read as
    // 128 bits. "0123", negatives, floats and runs that `text::parse_u128` rejects go through
    // `read_unsigned`, which reports them.
    if (plain && !(text_[index_] == '0' && end - index_ > 1)) {
      auto parsed = text::parse_u128(text_.substr(index_, end - index_));
      if (parsed) {
        index_ = end;
        out = *parsed;
        return true;
      }
    }
  }
  std::uint64_t small = 0;
  if (!read_unsigned(small, std::numeric_limits<std::uint64_t>::max(), expected)) return false;
  out = small;
  return true;
}

bool Reader::read_float(double& out, std::string_view expected) {
  Number n;
  // A default `NumberRange` imposes no whole-number rule, so any finite JSON number is accepted
  // and converted to double.
  if (!read_number(n, expected, NumberRange{})) return false;
  switch (n.kind) {
    case Number::Kind::Unsigned: out = static_cast<double>(n.u); break;
    case Number::Kind::Signed: out = static_cast<double>(n.i); break;
    case Number::Kind::Float: out = n.f; break;
  }
  return true;
}

// Checks the syntax of the next value and drops it: nothing is kept, numbers are not
// converted (so a well-formed number of any size is accepted), and a \u escape needs only
// its four hex digits.
bool Reader::skip_value() {
  // NaN and Infinity words are accepted here at any depth, not only inside members.
  if (error_) return false;
  const int c = peek();
  switch (c) {
    case -1: return fail_peek(Message::EofValue);
    case 'n': bump(); return parse_ident("ull");
    case 't': bump(); return parse_ident("rue");
    case 'f': bump(); return parse_ident("alse");
    case '"': bump(); return skip_string_body();
    case '[': {
      // The same container calls as a typed read are used, so commas, depth and trailing-comma
      // rules are checked alike.
      if (!begin_array()) return false;
      for (;;) {
        bool has = false;
        if (!next_element(has)) return false;
        if (!has) break;
        if (!skip_value()) return false;
      }
      return end_array();
    }
    case '{': {
      if (!begin_object()) return false;
      for (;;) {
        bool has = false;
        if (!next_key(scratch_, has)) return false;
        if (!has) break;
        if (!object_colon()) return false;
        if (!skip_value()) return false;
      }
      return end_object();
    }
    default:
      // A member skipped unread may hold what other writers put for a number (NaN, Infinity).
      if (const std::size_t word = non_json_number_word(); word != 0) {
        index_ += word;
        return true;
      }
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number ignored;
        return parse_number(ignored, /*convert=*/false);
      }
      return fail_peek(Message::ExpectedValue);
  }
}

// Escapes are checked for form only: surrogate pairing and UTF-8 are not validated, unlike
// `parse_string_body`.
bool Reader::skip_string_body() {
  for (;;) {
    if (index_ >= text_.size()) return fail_here(Message::EofString);
    const auto c = static_cast<unsigned char>(text_[index_++]);
    if (c == '"') return true;
    if (c < 0x20) return fail_here(Message::ControlCharacterInString);
    if (c != '\\') continue;
    if (index_ >= text_.size()) return fail_here(Message::EofString);
    switch (text_[index_++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u':
        for (int k = 0; k < 4; ++k) {
          if (index_ >= text_.size()) return fail_here(Message::EofString);
          if (hex_digit(text_[index_++]) < 0) return fail_here(Message::InvalidEscape);
        }
        break;
      default: return fail_here(Message::InvalidEscape);
    }
  }
}

bool Reader::read_value(Value& out) {
  // Builds a whole tree. Each array and object is assembled locally and stored only after its
  // closing bracket has been read.
  if (error_) return false;
  const int c = peek();
  switch (c) {
    case -1: return fail_peek(Message::EofValue);
    case 'n':
      bump();
      if (!parse_ident("ull")) return false;
      out = Value();
      return true;
    case 't':
      bump();
      if (!parse_ident("rue")) return false;
      out = Value(true);
      return true;
    case 'f':
      bump();
      if (!parse_ident("alse")) return false;
      out = Value(false);
      return true;
    case '"': {
      bump();
      std::string s;
      if (!parse_string_body(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      if (!begin_array()) return false;
      Value::Array items;
      for (;;) {
        bool has = false;
        if (!next_element(has)) return false;
        if (!has) break;
        Value item;
        if (!read_value(item)) return false;
        items.push_back(std::move(item));
      }
      if (!end_array()) return false;
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!begin_object()) return false;
      Value::Object members;
      std::string key;
      for (;;) {
        bool has = false;
        if (!next_key(key, has)) return false;
        if (!has) break;
        if (!object_colon()) return false;
        Value item;
        if (!read_value(item)) return false;
        // A repeated key is assigned again, so the later value replaces the earlier one.
        members[key] = std::move(item);
      }
      if (!end_object()) return false;
      out = Value(std::move(members));
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        if (n.kind == Number::Kind::Unsigned)
          out = Value(static_cast<unsigned long long>(n.u));
        else if (n.kind == Number::Kind::Signed)
          out = Value(static_cast<long long>(n.i));
        else
          out = Value(n.f);
        return true;
      }
      return fail_peek(Message::ExpectedValue);
  }
}

// ---- Reader: containers ------------------------------------------------------------------

bool Reader::open_container() {
  // Callers have only peeked at the bracket, so it is consumed here. A true is pushed so that the
  // first member needs no comma.
  if (error_) return false;
  if (!enter()) return false;
  bump();
  first_.push_back(true);
  return true;
}

bool Reader::step_to_member(char close, Message eof_message, int& c, bool& closed) {
  closed = false;
  if (error_) return false;
  c = peek();
  // A closing character straight away ends the container, whether the container is empty or the
  // previous member has just been read.
  if (c == close) {
    closed = true;
    return true;
  }
  // After a member, a comma is consumed and `c` becomes the character after it. That character may
  // be the closer, which callers report as a trailing comma.
  if (c == ',' && !first_.back()) {
    bump();
    c = peek();
  } else if (c >= 0) {
    if (first_.back()) {
      first_.back() = false;
    } else {
      // A second member without a comma fails here. "[1 2]", for example, fails at the 2 with
      // "expected , or ]".
      return fail_peek(message<Pattern::ExpectedCommaOr>(std::string_view(&close, 1)));
    }
  } else {
    return fail_peek(eof_message);
  }
  return true;
}

bool Reader::begin_object() { return open_container(); }

bool Reader::next_key(std::string& key, bool& has) {
  has = false;
  int c = 0;
  bool closed = false;
  if (!step_to_member('}', Message::EofObject, c, closed)) return false;
  if (closed) return true;
  if (c == '"') {
    bump();
    if (!parse_string_body(key)) return false;
    has = true;
    return true;
  }
  // Reaching the closer right after a comma means the object has a trailing comma, as in {"a":1,}.
  if (c == '}') return fail_peek(Message::TrailingComma);
  if (c < 0) return fail_peek(Message::EofValue);
  return fail_peek(Message::KeyMustBeString);
}

bool Reader::object_colon() {
  if (error_) return false;
  const int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  if (c < 0) return fail_peek(Message::EofObject);
  return fail_peek(Message::ExpectedColon);
}

bool Reader::end_object() {
  if (error_) return false;
  const int c = peek();
  if (c == '}') {
    bump();
    // The level's comma flag is popped along with the close, keeping `first_` in step with the
    // open containers.
    first_.pop_back();
    leave();
    return true;
  }
  // These branches serve callers that call `end_object` before the loop has reached the close,
  // such as `read_variant_word`.
  if (c == ',') return fail_peek(Message::TrailingComma);
  if (c < 0) return fail_peek(Message::EofObject);
  return fail_peek(Message::TrailingCharacters);
}

bool Reader::begin_array() { return open_container(); }

bool Reader::next_element(bool& has) {
  has = false;
  int c = 0;
  bool closed = false;
  if (!step_to_member(']', Message::EofList, c, closed)) return false;
  if (closed) return true;
  if (c == ']') return fail_peek(Message::TrailingComma);
  if (c < 0) return fail_peek(Message::EofValue);
  // The element itself is not consumed. The caller reads or skips it next.
  has = true;
  return true;
}

bool Reader::end_array() {
  if (error_) return false;
  const int c = peek();
  if (c == ']') {
    bump();
    first_.pop_back();
    leave();
    return true;
  }
  // A comma directly before ']' is a trailing comma. A comma before anything else is reported as
  // trailing characters.
  if (c == ',') {
    bump();
    if (peek() == ']') return fail_peek(Message::TrailingComma);
    return fail_peek(Message::TrailingCharacters);
  }
  if (c < 0) return fail_peek(Message::EofList);
  return fail_peek(Message::TrailingCharacters);
}

bool Reader::finish() {
  if (error_) return false;
  // Only whitespace may follow the top-level value.
  if (peek() >= 0) return fail_peek(Message::TrailingCharacters);
  return true;
}

namespace detail {

// Accepts "Name" or {"Name": null}. For names {"Red","Green"}, both "Green" and {"Green": null}
// set `index` to 1, while {"Green": 1} fails with an invalid type error.
bool read_variant_word(Reader& r, std::string& word, const std::vector<std::string_view>& names, std::size_t& index) {
  auto lookup = [&]() -> bool {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == word) {
        index = i;
        return true;
      }
    }
    // Reported after the word has been read, so the position points past the unknown name.
    return r.fail_here(unknown_variant_message(word, names));
  };
  const int c = r.peek();
  if (c < 0) return r.fail_peek(Message::EofValue);
  if (c == '"') return r.read_string(word) && lookup();
  if (c == '{') {
    // {"Variant": null}: a unit variant written as a one-member map.
    if (!r.begin_object()) return false;
    if (r.peek() != '"') {
      // An empty {} has its brace consumed before failing, so the error points past the map.
      if (r.peek() == '}') r.bump();
      return r.fail_here(
          invalid_value_message(Unexpected{Unexpected::Kind::Map}, message<Pattern::ExpectedSingleKeyMap>()));
    }
    if (!r.read_string(word) || !lookup() || !r.object_colon()) return false;
    bool was_null = false;
    if (!r.read_null_if_present(was_null)) return false;
    if (!was_null) return r.fail_invalid_type(message<Pattern::ExpectedUnitVariant>());
    // Only a closing brace may follow the null. A second member fails with `ExpectedValue`.
    const int close = r.peek();
    if (close == '}') return r.end_object();
    if (close < 0) return r.fail_here(Message::EofObject);
    return r.fail_here(Message::ExpectedValue);
  }
  return r.fail_invalid_type("variant identifier");
}

}  // namespace detail

tl::expected<Value, Error> parse(std::string_view text) {
  Reader r(text);
  Value v;
  // Succeeds only when the text holds exactly one value with nothing but whitespace after it.
  if (!r.read_value(v) || !r.finish()) return tl::unexpected(r.error());
  return v;
}

// ---- Writer ------------------------------------------------------------------------------

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    char buf[7];
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      default:
        if (c < 0x20) {
          buf[0] = '\\';
          buf[1] = 'u';
          buf[2] = '0';
          buf[3] = '0';
          buf[4] = kHex[c >> 4];
          buf[5] = kHex[c & 0xF];
          buf[6] = '\0';
          esc = buf;
        }
    }
    if (esc) {
      // Unescaped runs are copied in bulk, like the reader's string body. `start` moves past each
      // escaped byte.
      out.append(s.substr(start, i - start));
      out.append(esc);
      start = i + 1;
    }
  }
  out.append(s.substr(start));
  out.push_back('"');
}

void Writer::newline_indent() {
  out_.push_back('\n');
  // Indents by two spaces per open level.
  out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value() {
  // A value after a key follows the separator directly. A top-level value gets no comma and no
  // newline.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  // An array element.
  if (levels_.back().has_value) out_.push_back(',');
  // In pretty style, [1,2] comes out as "[", then "  1,", then "  2", then "]", each on its own
  // line.
  if (style_ == Style::Pretty) newline_indent();
  levels_.back().has_value = true;
}

void Writer::key(std::string_view name) {
  // The level is marked as having a member, so the next key is preceded by a comma.
  if (!levels_.empty() && levels_.back().has_value) out_.push_back(',');
  if (style_ == Style::Pretty) newline_indent();
  if (!levels_.empty()) levels_.back().has_value = true;
  append_quoted(out_, name);
  out_.append(style_ == Style::Pretty ? ": " : ":");
  after_key_ = true;
}

void Writer::open_container(char bracket) {
  before_value();
  out_.push_back(bracket);
  levels_.push_back(Level{});
}

void Writer::close_container(char bracket) {
  const bool had = !levels_.empty() && levels_.back().has_value;
  // The level is popped before the newline, so the closing bracket is indented at the parent's
  // level. An empty container stays on one line as {} or [].
  if (!levels_.empty()) levels_.pop_back();
  if (had && style_ == Style::Pretty) newline_indent();
  out_.push_back(bracket);
}

void Writer::begin_object() { open_container('{'); }
void Writer::end_object() { close_container('}'); }
void Writer::begin_array() { open_container('['); }
void Writer::end_array() { close_container(']'); }

void Writer::null() {
  before_value();
  out_.append("null");
}
void Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}
void Writer::integer(std::int64_t v) {
  before_value();
  out_.append(std::to_string(v));
}
void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_.append(std::to_string(v));
}
void Writer::u128(unsigned __int128 v) {
  // JSON integers are written up to 64 bits; a larger count fails the whole text.
  if (v > std::numeric_limits<std::uint64_t>::max()) {
    fail(Message::NumberOutOfRange);
    return;
  }
  unsigned_integer(static_cast<std::uint64_t>(v));
}
void Writer::number(double v) {
  before_value();
  out_.append(text::format_float_json(v));
}
void Writer::number(float v) {
  before_value();
  out_.append(text::format_float_json(v));
}
void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}
void Writer::path(std::string_view v) {
  // The failure is recorded, but the string is still written. `finish` then returns the error
  // instead of the text.
  if (!text::is_valid_utf8(v)) fail(Message::PathNotUtf8);
  string(v);
}
void Writer::raw(std::string_view json_text) {
  // The text is appended unchecked. Its validity as JSON rests with the caller.
  before_value();
  out_.append(json_text);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); break;
    case Value::Kind::Bool: boolean(*v.as_bool()); break;
    case Value::Kind::Unsigned: unsigned_integer(*v.as_u64()); break;
    case Value::Kind::Signed: integer(*v.as_i64()); break;
    case Value::Kind::Float: number(*v.as_f64()); break;
    case Value::Kind::String: string(*v.as_string()); break;
    case Value::Kind::Array:
      begin_array();
      for (const auto& item : *v.as_array()) value(item);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      // Keys are written in the Object's own iteration order.
      for (const auto& [k, item] : *v.as_object()) {
        key(k);
        value(item);
      }
      end_object();
      break;
  }
}

void Writer::fail(std::string message) {
  if (!error_) error_ = Error{std::move(message), 0, 0};
}

void Writer::fail(Message m) { fail(message(m)); }

tl::expected<std::string, Error> Writer::finish() {
  if (error_) return tl::unexpected(*error_);
  // The buffer is moved out, so `out_` no longer holds the text after a successful call.
  return std::move(out_);
}

}  // namespace velmora_core::json
