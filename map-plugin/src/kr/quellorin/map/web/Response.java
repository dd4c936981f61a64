package kr.quellorin.map.web;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Map;
import kr.quellorin.map.Json;

// One whole answer; every connection is closed after it.
public final class Response {
  public final int status;
  public final byte[] body;
  public final Map<String, String> headers = new LinkedHashMap<>();

  public Response(int status, byte[] body, String contentType) {
    this.status = status;
    this.body = body;
    if (contentType != null) headers.put("Content-Type", contentType);
  }

  public static Response json(int status, String text) {
    Response r = new Response(status, text.getBytes(StandardCharsets.UTF_8), "application/json; charset=utf-8");
    r.headers.put("Cache-Control", "no-store");
    return r;
  }

  public static Response error(int status, String message) {
    return json(status, new Json().beginObject().member("error", message).endObject().toString());
  }

  public static Response empty(int status) {
    return new Response(status, new byte[0], null);
  }

  public Response with(String name, String value) {
    headers.put(name, value);
    return this;
  }

  public void write(OutputStream out) throws IOException {
    StringBuilder head = new StringBuilder(256);
    head.append("HTTP/1.1 ").append(status).append(' ').append(reason(status)).append("\r\n");
    for (Map.Entry<String, String> h : headers.entrySet()) head.append(h.getKey()).append(": ").append(h.getValue()).append("\r\n");
    if (status != 204 && status != 304) head.append("Content-Length: ").append(body.length).append("\r\n");
    head.append("X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    out.write(head.toString().getBytes(StandardCharsets.UTF_8));
    if (status != 204 && status != 304) out.write(body);
    out.flush();
  }

  static String reason(int status) {
    switch (status) {
      case 200: return "OK";
      case 202: return "Accepted";
      case 204: return "No Content";
      case 304: return "Not Modified";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 405: return "Method Not Allowed";
      case 429: return "Too Many Requests";
      case 503: return "Service Unavailable";
      default: return "Internal Server Error";
    }
  }
}
