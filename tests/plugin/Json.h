/*
 * Turns JSON text into a tree of Json values that tests look up by key. Parse starts a recursive
 * descent in which Value picks the kind from the next character and calls itself for the members
 * of arrays and objects. The helpers share one cursor, which only moves forward. A failure passes
 * up as false through every level, and Parse then drops the partly built tree and returns an empty
 * optional.
 */
#pragma once
// A small JSON reader, enough to check the bundle's moduleinfo.json: objects, arrays,
// strings (with the common escapes), numbers, true, false, null. Malformed input gives
// an empty optional.
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrel_test {

// The kind says which one of the other fields holds the value; the rest keep their defaults.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  // The pointer refers into this object and must not outlive it. A key whose value is JSON null
  // still gives a pointer, unlike a missing key.
  const Json* Get(const std::string& key) const {
    auto it = object.find(key);
    return kind == kObject && it != object.end() ? &it->second : nullptr;
  }
};

class JsonParser {
 public:
  static std::optional<Json> Parse(const std::string& text) {
    JsonParser p(text);
    Json v;
    if (!p.Value(v)) return std::nullopt;
    p.Space();
    // Only whitespace may follow the value, so "{} x" is refused.
    if (p.mPos != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonParser(const std::string& t) : mText(t) {}

  void Space() {
    while (mPos < mText.size() && (mText[mPos] == ' ' || mText[mPos] == '\n' ||
                                   mText[mPos] == '\r' || mText[mPos] == '\t'))
      ++mPos;
  }
  bool Eat(char c) {
    Space();
    if (mPos < mText.size() && mText[mPos] == c) {
      ++mPos;
      return true;
    }
    return false;
  }
  // What follows the word is not checked here: in "truex" the leftover x fails in the caller.
  bool Word(const char* w) {
    const std::string s(w);
    if (mText.compare(mPos, s.size(), s) != 0) return false;
    mPos += s.size();
    return true;
  }
  bool String(std::string& out) {
    if (!Eat('"')) return false;
    while (mPos < mText.size()) {
      const char c = mText[mPos++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (mPos >= mText.size()) return false;
      const char e = mText[mPos++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out.push_back(e); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        default: return false;  // \u is not needed here
      }
    }
    return false;
  }
  bool Value(Json& v) {
    Space();
    if (mPos >= mText.size()) return false;
    const char c = mText[mPos];
    if (c == '{') {
      ++mPos;
      v.kind = Json::kObject;
      if (Eat('}')) return true;
      // A comma commits to another member, so a trailing comma fails.
      do {
        std::string key;
        Json item;
        if (!String(key) || !Eat(':') || !Value(item)) return false;
        // A repeated key keeps its last value.
        v.object[key] = std::move(item);
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++mPos;
      v.kind = Json::kArray;
      if (Eat(']')) return true;
      do {
        Json item;
        if (!Value(item)) return false;
        v.array.push_back(std::move(item));
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') {
      v.kind = Json::kString;
      return String(v.string);
    }
    if (Word("true")) {
      v.kind = Json::kBool;
      v.boolean = true;
      return true;
    }
    if (Word("false")) {
      v.kind = Json::kBool;
      return true;
    }
    if (Word("null")) {
      v.kind = Json::kNull;
      return true;
    }
    const char* begin = mText.c_str() + mPos;
    char* end = nullptr;
    v.number = std::strtod(begin, &end);
    // Text that starts no known value ends up here, because strtod consumes nothing.
    if (end == begin) return false;
    v.kind = Json::kNumber;
    mPos += static_cast<size_t>(end - begin);
    return true;
  }

  // A reference, not a copy: the text must outlive the parser, as it does within Parse.
  const std::string& mText;
  size_t mPos = 0;
};

}  // namespace ondrel_test
