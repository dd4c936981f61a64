package kr.quellorin.map.web;

import java.net.Inet6Address;
import java.net.InetAddress;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.Locale;

// Who may use what: a pure decision over the facts of one request, so that it can be tested as a
// table.
public final class Access {
  public static final String FOREIGN_ORIGIN = "허용되지 않은 출처입니다.";
  public static final String DENIED = "지도 API 접근 권한이 없습니다.";
  public static final String CHALLENGE = "Bearer realm=\"QuellorinMap\"";

  public enum Verdict {
    ALLOW(0, null),
    FOREIGN_ORIGIN(403, Access.FOREIGN_ORIGIN),
    FORBIDDEN(403, DENIED),
    UNAUTHORIZED(401, DENIED);

    public final int status;
    public final String error;

    Verdict(int status, String error) {
      this.status = status;
      this.error = error;
    }
  }

  // The facts: the peer is this machine; the path lies under /api/; the settings; the request's
  // Authorization, Origin and Host headers (null when absent); the address literal and port the
  // connection reached.
  public record Facts(boolean localPeer, boolean api, boolean publicAccess, String token, String authorization,
      String origin, String host, String reachedAddress, int reachedPort) {}

  private Access() {}

  public static Verdict decide(Facts f) {
    // A web page in a local browser must not reach the API: its Origin is not ours.
    if (f.origin() != null && !ownOrigin(f.origin(), f.reachedAddress(), f.reachedPort())) return Verdict.FOREIGN_ORIGIN;
    // A rebound DNS name would make a foreign page same-origin; local callers use an address or
    // localhost.
    if (f.localPeer() && f.host() != null && !plainHost(f.host())) return Verdict.FOREIGN_ORIGIN;
    if (!f.api() || f.localPeer()) return Verdict.ALLOW;
    if (!f.publicAccess()) return Verdict.FORBIDDEN;
    return tokenMatches(f.token(), f.authorization()) ? Verdict.ALLOW : Verdict.UNAUTHORIZED;
  }

  public static boolean isLocal(InetAddress peer) {
    return peer.isLoopbackAddress() || peer.isAnyLocalAddress();
  }

  // The literal of an address as it stands in a URL: IPv6 in brackets, without a scope.
  public static String urlHost(InetAddress address) {
    String text = address.getHostAddress();
    if (address instanceof Inet6Address) {
      int scope = text.indexOf('%');
      return "[" + (scope < 0 ? text : text.substring(0, scope)) + "]";
    }
    return text;
  }

  static boolean ownOrigin(String origin, String reachedAddress, int port) {
    String o = origin.toLowerCase(Locale.ROOT);
    for (String host : new String[] {reachedAddress.toLowerCase(Locale.ROOT), "localhost"}) {
      if (o.equals("http://" + host + ":" + port)) return true;
      if (port == 80 && o.equals("http://" + host)) return true;
    }
    return false;
  }

  // "localhost", an IPv4 literal or a bracketed IPv6 literal, with or without a port.
  static boolean plainHost(String host) {
    String h = host.toLowerCase(Locale.ROOT);
    if (h.startsWith("[")) {
      int end = h.indexOf(']');
      if (end < 0) return false;
      String rest = h.substring(end + 1);
      return h.substring(1, end).matches("[0-9a-f:.]+") && (rest.isEmpty() || rest.matches(":[0-9]{1,5}"));
    }
    int colon = h.indexOf(':');
    String name = colon < 0 ? h : h.substring(0, colon);
    if (colon >= 0 && !h.substring(colon).matches(":[0-9]{1,5}")) return false;
    return name.equals("localhost") || isIpv4(name);
  }

  public static boolean isIpv4(String text) {
    String[] parts = text.split("\\.", -1);
    if (parts.length != 4) return false;
    for (String part : parts) {
      if (!part.matches("[0-9]{1,3}") || Integer.parseInt(part) > 255) return false;
    }
    return true;
  }

  // "Bearer " and the token, compared in constant time.
  static boolean tokenMatches(String token, String authorization) {
    if (token == null || token.isEmpty() || authorization == null || !authorization.startsWith("Bearer ")) return false;
    byte[] given = authorization.substring(7).getBytes(StandardCharsets.UTF_8);
    return MessageDigest.isEqual(given, token.getBytes(StandardCharsets.UTF_8));
  }
}
