package kr.quellorin.map;

import java.io.IOException;
import java.net.InetAddress;
import java.net.UnknownHostException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.SecureRandom;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.function.Consumer;
import kr.quellorin.map.web.Access;

// The plugin's config.yml: a flat file of "key: value" lines, read by this small reader of our
// own (the program reads the same file line by line), written back in the one layout below.
public final class Settings {
  public static final String FILE_NAME = "config.yml";
  public static final String LOOPBACK = "127.0.0.1";
  static final String COMMENT_LOCAL =
      "# Quellorin 프로그램은 이 컴퓨터에서 보내는 요청으로 언제나 지도 상태를 읽을 수 있습니다.";
  static final String COMMENT_TOKEN =
      "# public-access를 켰는데 access-token이 비어 있으면 안전한 토큰이 자동으로 만들어져 여기에 저장됩니다.";
  private static final int[] SAMPLE_STEPS = {1, 2, 4, 8, 16};

  public boolean webEnabled = true;
  public int webPort = 8124;
  public String bindAddress = LOOPBACK;
  public boolean publicAccess = false;
  public String accessToken = "";
  public boolean exposePlayerCoordinates = false;
  public int chunksPerTick = 2;
  public int sampleStepBlocks = 4;
  public int cacheSaveIntervalSeconds = 30;
  public int maxPendingChunks = 2048;
  public int requestsPerMinute = 120;

  // The file as the plugin writes it: the two comment lines, then the eleven keys in order.
  public String render() {
    StringBuilder out = new StringBuilder();
    out.append(COMMENT_LOCAL).append('\n').append(COMMENT_TOKEN).append('\n');
    line(out, "web-enabled", Boolean.toString(webEnabled));
    line(out, "web-port", Integer.toString(webPort));
    line(out, "bind-address", bindAddress.matches("[A-Za-z0-9.:_-]+") ? bindAddress : quoted(bindAddress));
    line(out, "public-access", Boolean.toString(publicAccess));
    line(out, "access-token", quoted(accessToken));
    line(out, "expose-player-coordinates", Boolean.toString(exposePlayerCoordinates));
    line(out, "chunks-per-tick", Integer.toString(chunksPerTick));
    line(out, "sample-step-blocks", Integer.toString(sampleStepBlocks));
    line(out, "cache-save-interval-seconds", Integer.toString(cacheSaveIntervalSeconds));
    line(out, "max-pending-chunks", Integer.toString(maxPendingChunks));
    line(out, "requests-per-minute", Integer.toString(requestsPerMinute));
    return out.toString();
  }

  // Reads the text; a missing key keeps its default, a bad value keeps the default and is
  // reported through `warn` (never with the token's value).
  public static Settings parse(String text, Consumer<String> warn) {
    Settings s = new Settings();
    Map<String, String> values = readPairs(text);
    s.webEnabled = bool(values, "web-enabled", s.webEnabled, warn);
    s.webPort = number(values, "web-port", s.webPort, 1, 65535, warn);
    s.bindAddress = values.getOrDefault("bind-address", s.bindAddress).trim();
    s.publicAccess = bool(values, "public-access", s.publicAccess, warn);
    s.accessToken = values.getOrDefault("access-token", s.accessToken).trim();
    s.exposePlayerCoordinates = bool(values, "expose-player-coordinates", s.exposePlayerCoordinates, warn);
    s.chunksPerTick = number(values, "chunks-per-tick", s.chunksPerTick, 1, 64, warn);
    s.sampleStepBlocks = sampleStep(number(values, "sample-step-blocks", s.sampleStepBlocks, 1, 16, warn));
    s.cacheSaveIntervalSeconds = number(values, "cache-save-interval-seconds", s.cacheSaveIntervalSeconds, 5, 86400, warn);
    s.maxPendingChunks = number(values, "max-pending-chunks", s.maxPendingChunks, 16, 1_000_000, warn);
    s.requestsPerMinute = number(values, "requests-per-minute", s.requestsPerMinute, 1, 1_000_000, warn);
    return s;
  }

  // Loads plugins/QuellorinMap/config.yml, copying `defaults` there when it is missing, and
  // stores a generated token when public access is on without one.
  public static Settings load(Path folder, byte[] defaults, Consumer<String> info, Consumer<String> warn)
      throws IOException {
    Files.createDirectories(folder);
    Path file = folder.resolve(FILE_NAME);
    if (!Files.exists(file)) writePrivate(file, defaults);
    Settings s = parse(new String(Files.readAllBytes(file), StandardCharsets.UTF_8), warn);
    if (s.publicAccess && s.accessToken.isEmpty()) {
      s.accessToken = newToken();
      writePrivate(file, s.render().getBytes(StandardCharsets.UTF_8));
      info.accept("public-access가 켜져 있고 access-token이 비어 있어 새 접근 토큰을 만들어 config.yml에 저장했습니다.");
    }
    return s;
  }

  // The address to listen on when it is an IP literal that is not multicast; null otherwise.
  public static InetAddress bindTarget(String address) {
    if (!isIpLiteral(address)) return null;
    try {
      InetAddress parsed = InetAddress.getByName(address);  // a literal: no name look-up
      return parsed.isMulticastAddress() ? null : parsed;
    } catch (UnknownHostException e) {
      return null;
    }
  }

  public static boolean isIpLiteral(String text) {
    if (text == null || text.isEmpty()) return false;
    if (text.indexOf(':') >= 0) return text.matches("[0-9A-Fa-f:.]+") && text.chars().filter(c -> c == ':').count() >= 2;
    return Access.isIpv4(text);
  }

  public static InetAddress loopback() {
    try {
      return InetAddress.getByAddress(new byte[] {127, 0, 0, 1});
    } catch (UnknownHostException e) {
      throw new IllegalStateException(e);
    }
  }

  // 256 bits from the system's secure source, URL-safe.
  static String newToken() {
    byte[] bytes = new byte[32];
    new SecureRandom().nextBytes(bytes);
    return Base64.getUrlEncoder().withoutPadding().encodeToString(bytes);
  }

  // Written to a sibling that only the owner may read (where the file system has POSIX
  // permissions), then moved over the file, so the token is never readable by others.
  static void writePrivate(Path file, byte[] bytes) throws IOException {
    Path temp = file.resolveSibling(file.getFileName() + ".tmp");
    Files.deleteIfExists(temp);
    if (FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
      Files.createFile(temp, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
    }
    Files.write(temp, bytes);
    try {
      Files.move(temp, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    } catch (AtomicMoveNotSupportedException e) {
      Files.move(temp, file, StandardCopyOption.REPLACE_EXISTING);
    }
  }

  private static Map<String, String> readPairs(String text) {
    Map<String, String> values = new LinkedHashMap<>();
    for (String raw : text.split("\r?\n")) {
      String line = raw.trim();
      if (line.isEmpty() || line.startsWith("#")) continue;
      int colon = line.indexOf(':');
      if (colon <= 0) continue;
      values.put(line.substring(0, colon).trim(), scalar(line.substring(colon + 1).trim()));
    }
    return values;
  }

  // A YAML scalar on one line: single-quoted ('' is a quote), double-quoted, or plain up to a
  // comment.
  static String scalar(String text) {
    if (text.startsWith("'")) {
      StringBuilder out = new StringBuilder();
      for (int i = 1; i < text.length(); i++) {
        char c = text.charAt(i);
        if (c == '\'') {
          if (i + 1 < text.length() && text.charAt(i + 1) == '\'') {
            out.append('\'');
            i++;
          } else {
            break;
          }
        } else {
          out.append(c);
        }
      }
      return out.toString();
    }
    if (text.startsWith("\"")) {
      int end = text.indexOf('"', 1);
      return end < 0 ? text.substring(1) : text.substring(1, end);
    }
    int comment = text.indexOf(" #");
    return comment < 0 ? text : text.substring(0, comment).trim();
  }

  private static boolean bool(Map<String, String> values, String key, boolean fallback, Consumer<String> warn) {
    String v = values.get(key);
    if (v == null) return fallback;
    if (v.equalsIgnoreCase("true")) return true;
    if (v.equalsIgnoreCase("false")) return false;
    warn.accept(key + " 값이 올바르지 않아 기본값을 사용합니다.");
    return fallback;
  }

  private static int number(Map<String, String> values, String key, int fallback, int min, int max, Consumer<String> warn) {
    String v = values.get(key);
    if (v == null) return fallback;
    try {
      int n = Integer.parseInt(v);
      if (n >= min && n <= max) return n;
    } catch (NumberFormatException e) {
      // reported below
    }
    warn.accept(key + " 값이 올바르지 않아 기본값을 사용합니다.");
    return fallback;
  }

  // Samples must tile a chunk: the largest divisor of 16 not above the value.
  private static int sampleStep(int value) {
    int step = 1;
    for (int candidate : SAMPLE_STEPS) {
      if (candidate <= value) step = candidate;
    }
    return step;
  }

  private static void line(StringBuilder out, String key, String value) {
    out.append(key).append(": ").append(value).append('\n');
  }

  private static String quoted(String text) {
    return "'" + text.replace("'", "''") + "'";
  }
}
