package kr.quellorin.map;

// A small JSON text writer: members and elements are written in the order they are given, commas
// placed by the writer, every text escaped so any name or world label stays one JSON string.
public final class Json {
  private final StringBuilder out = new StringBuilder(256);
  private boolean needComma;

  public Json beginObject() {
    separate();
    out.append('{');
    needComma = false;
    return this;
  }

  public Json endObject() {
    out.append('}');
    needComma = true;
    return this;
  }

  public Json beginArray() {
    separate();
    out.append('[');
    needComma = false;
    return this;
  }

  public Json endArray() {
    out.append(']');
    needComma = true;
    return this;
  }

  public Json key(String name) {
    separate();
    quote(out, name);
    out.append(':');
    needComma = false;
    return this;
  }

  public Json value(String text) {
    separate();
    if (text == null) {
      out.append("null");
    } else {
      quote(out, text);
    }
    needComma = true;
    return this;
  }

  public Json value(long number) {
    separate();
    out.append(number);
    needComma = true;
    return this;
  }

  public Json value(boolean flag) {
    separate();
    out.append(flag);
    needComma = true;
    return this;
  }

  public Json nullValue() {
    separate();
    out.append("null");
    needComma = true;
    return this;
  }

  public Json member(String name, String text) {
    return key(name).value(text);
  }

  public Json member(String name, long number) {
    return key(name).value(number);
  }

  public Json member(String name, boolean flag) {
    return key(name).value(flag);
  }

  @Override
  public String toString() {
    return out.toString();
  }

  private void separate() {
    if (needComma) out.append(',');
  }

  static void quote(StringBuilder out, String text) {
    out.append('"');
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          // Lone surrogates and the line separators that break scripts are escaped as well.
          if (c < 0x20 || c == 0x2028 || c == 0x2029 || Character.isSurrogate(c) && !validPair(text, i)) {
            out.append(String.format("\\u%04x", (int) c));
          } else {
            out.append(c);
          }
      }
    }
    out.append('"');
  }

  private static boolean validPair(String text, int i) {
    char c = text.charAt(i);
    if (Character.isHighSurrogate(c)) return i + 1 < text.length() && Character.isLowSurrogate(text.charAt(i + 1));
    return i > 0 && Character.isHighSurrogate(text.charAt(i - 1));
  }
}
