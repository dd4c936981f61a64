package kr.quellorin.map.web;

import java.net.InetAddress;
import java.util.Map;

// One parsed request: header names in lower case; `query` is null when the query string repeats
// a parameter or cannot be decoded (the API answers that as invalid input).
public record Request(String method, String path, Map<String, String> query, Map<String, String> headers,
    InetAddress peer, InetAddress reached, int reachedPort) {
  public String header(String name) {
    return headers.get(name);
  }
}
