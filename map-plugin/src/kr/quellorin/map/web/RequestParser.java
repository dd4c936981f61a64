package kr.quellorin.map.web;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;

// Reads one HTTP/1.x request within fixed bounds on its size and on the time the client takes to
// send it, so that no client can hold a worker of the small pool.
public final class RequestParser {
  public static final int MAX_LINE = 8192;
  public static final int MAX_HEADER_BYTES = 16384;
  public static final int MAX_HEADERS = 64;
  public static final int MAX_BODY = 8192;
  public static final long TIME_LIMIT_MS = 10_000;

  public static final class BadRequest extends Exception {
    private static final long serialVersionUID = 1L;

    public BadRequest(String why) {
      super(why, null, false, false);
    }
  }

  private final Socket socket;
  private final InputStream in;
  private final long deadline;
  private int headerBytes;

  private RequestParser(Socket socket, InputStream in, long timeLimitMs) {
    this.socket = socket;
    this.in = in;
    this.deadline = System.nanoTime() + timeLimitMs * 1_000_000L;
  }

  public static Request read(Socket socket, InputStream in, long timeLimitMs) throws BadRequest, IOException {
    return new RequestParser(socket, in, timeLimitMs).parse();
  }

  private Request parse() throws BadRequest, IOException {
    String start = line();
    String[] parts = start.split(" ", -1);
    if (parts.length != 3 || !parts[0].matches("[A-Z]{1,16}") || !parts[2].matches("HTTP/1\\.[01]")
        || !parts[1].startsWith("/")) {
      throw new BadRequest("request line");
    }
    Map<String, String> headers = new HashMap<>();
    for (int count = 0;; count++) {
      String header = line();
      if (header.isEmpty()) break;
      if (count >= MAX_HEADERS) throw new BadRequest("too many headers");
      int colon = header.indexOf(':');
      if (colon <= 0 || header.charAt(0) == ' ' || header.charAt(0) == '\t') throw new BadRequest("header");
      String name = header.substring(0, colon).trim().toLowerCase(Locale.ROOT);
      String value = header.substring(colon + 1).trim();
      // Two Host or Origin lines would let two checks read two different values.
      if (headers.putIfAbsent(name, value) != null && (name.equals("host") || name.equals("origin")
          || name.equals("authorization") || name.equals("content-length"))) {
        throw new BadRequest("repeated header");
      }
    }
    if (headers.containsKey("transfer-encoding")) throw new BadRequest("transfer encoding");
    String length = headers.get("content-length");
    if (length != null) {
      if (!length.matches("[0-9]{1,9}")) throw new BadRequest("content length");
      int size = Integer.parseInt(length);
      if (size > MAX_BODY) throw new BadRequest("body too large");
      for (int i = 0; i < size; i++) next();
    }
    String target = parts[1];
    int mark = target.indexOf('?');
    String path = mark < 0 ? target : target.substring(0, mark);
    if (path.indexOf('#') >= 0) throw new BadRequest("fragment");
    Map<String, String> query = mark < 0 ? Map.of() : query(target.substring(mark + 1));
    InetAddress reached = socket.getLocalAddress();
    return new Request(parts[0], path, query, headers, socket.getInetAddress(), reached, socket.getLocalPort());
  }

  static Map<String, String> query(String text) {
    Map<String, String> values = new HashMap<>();
    if (text.isEmpty()) return values;
    try {
      for (String pair : text.split("&", -1)) {
        if (pair.isEmpty()) continue;
        int eq = pair.indexOf('=');
        String name = URLDecoder.decode(eq < 0 ? pair : pair.substring(0, eq), StandardCharsets.UTF_8);
        String value = eq < 0 ? "" : URLDecoder.decode(pair.substring(eq + 1), StandardCharsets.UTF_8);
        if (values.put(name, value) != null) return null;
      }
    } catch (IllegalArgumentException e) {
      return null;
    }
    return values;
  }

  // One line ending in CR LF (or a bare LF), in ISO-8859-1 as HTTP header bytes are.
  private String line() throws BadRequest, IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream(128);
    while (true) {
      int b = next();
      if (++headerBytes > MAX_HEADER_BYTES) throw new BadRequest("headers too large");
      if (b == '\n') break;
      if (out.size() >= MAX_LINE) throw new BadRequest("line too long");
      out.write(b);
    }
    byte[] bytes = out.toByteArray();
    int end = bytes.length;
    if (end > 0 && bytes[end - 1] == '\r') end--;
    for (int i = 0; i < end; i++) {
      if (bytes[i] == '\r' || bytes[i] == 0) throw new BadRequest("control byte");
    }
    return new String(bytes, 0, end, StandardCharsets.ISO_8859_1);
  }

  private int next() throws BadRequest, IOException {
    long left = (deadline - System.nanoTime()) / 1_000_000L;
    if (left <= 0) throw new BadRequest("too slow");
    socket.setSoTimeout((int) Math.min(left, Integer.MAX_VALUE));
    try {
      int b = in.read();
      if (b < 0) throw new BadRequest("end of input");
      return b;
    } catch (SocketTimeoutException e) {
      throw new BadRequest("too slow");
    }
  }
}
