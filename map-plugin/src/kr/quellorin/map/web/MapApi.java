package kr.quellorin.map.web;

import java.util.Base64;
import java.util.Map;
import java.util.UUID;
import java.util.function.Consumer;
import java.util.function.Supplier;
import kr.quellorin.map.Json;
import kr.quellorin.map.Settings;
import kr.quellorin.map.cache.ChunkQueue;
import kr.quellorin.map.cache.MapCache;
import kr.quellorin.map.cache.WorldCache;
import kr.quellorin.map.state.StateSnapshot;

// The map page and the status API.
public final class MapApi implements HttpServer.Handler {
  static final String NOT_FOUND = "찾을 수 없습니다.";
  static final String NO_API = "API를 찾을 수 없습니다.";
  static final String BAD_METHOD = "허용되지 않은 요청 방식입니다.";
  static final String BAD_INPUT = "입력값이 올바르지 않습니다.";
  static final String NO_WORLD = "월드 캐시를 찾을 수 없습니다.";
  static final String TOO_MANY = "요청이 너무 많습니다. 잠시 후 다시 시도하세요.";
  static final int MAX_CELLS = 512 * 512;
  static final int COORDINATE_LIMIT = 30_000_000;
  // The page may be framed by the program's window (its own scheme, which "*" does not cover) and
  // by pages on this machine; no other site may frame it.
  static final String PAGE_POLICY = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
      + "connect-src 'self'; img-src 'self' data:; frame-ancestors " + WindowPage.SCHEME + ": http://127.0.0.1:* "
      + "http://localhost:*";

  // Path → the one method it answers besides OPTIONS.
  private static final Map<String, String> API_ROUTES = Map.of(
      "/api/state", "GET", "/api/viewport", "GET", "/api/tile", "GET", "/api/cache", "DELETE",
      "/api/cache/rebuild", "POST");

  public interface Actions {
    void clear(UUID world);

    void rebuild(UUID world);
  }

  private final String pluginVersion;
  private final Settings settings;
  private final byte[] page;
  private final RateLimiter limiter;
  private final Supplier<StateSnapshot> snapshot;
  private final MapCache cache;
  private final ChunkQueue queue;
  private final Actions actions;
  private final String epoch = Long.toString(System.nanoTime() & 0xffffffffL, 36);

  public MapApi(String pluginVersion, Settings settings, byte[] page, Supplier<StateSnapshot> snapshot, MapCache cache,
      ChunkQueue queue, Actions actions) {
    this.pluginVersion = pluginVersion;
    this.settings = settings;
    this.page = page;
    this.limiter = new RateLimiter(settings.requestsPerMinute);
    this.snapshot = snapshot;
    this.cache = cache;
    this.queue = queue;
    this.actions = actions;
  }

  @Override
  public Response handle(Request r) {
    if (!limiter.allow(r.peer(), System.currentTimeMillis())) return Response.error(429, TOO_MANY).with("Retry-After", "60");
    boolean api = r.path().startsWith("/api/");
    boolean local = Access.isLocal(r.peer());
    Access.Verdict verdict = Access.decide(new Access.Facts(local, api, settings.publicAccess, settings.accessToken,
        r.header("authorization"), r.header("origin"), r.header("host"), Access.urlHost(r.reached()), r.reachedPort()));
    if (verdict == Access.Verdict.FOREIGN_ORIGIN) return Response.error(verdict.status, verdict.error);
    if (r.method().equals("OPTIONS")) {
      return Response.empty(204).with("Allow", "GET, POST, DELETE, OPTIONS")
          .with("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS")
          .with("Access-Control-Allow-Headers", "Authorization, Content-Type, If-None-Match")
          .with("Access-Control-Max-Age", "600");
    }
    if (r.path().equals("/")) {
      if (!r.method().equals("GET")) return Response.error(405, BAD_METHOD).with("Allow", "GET, OPTIONS");
      return new Response(200, page, "text/html; charset=utf-8").with("Cache-Control", "no-cache")
          .with("Content-Security-Policy", PAGE_POLICY);
    }
    if (!api) return Response.error(404, NOT_FOUND);
    if (verdict == Access.Verdict.UNAUTHORIZED) return Response.error(401, verdict.error).with("WWW-Authenticate", Access.CHALLENGE);
    if (verdict != Access.Verdict.ALLOW) return Response.error(verdict.status, verdict.error);
    String method = API_ROUTES.get(r.path());
    if (method == null) return Response.error(404, NO_API);
    if (!r.method().equals(method)) return Response.error(405, BAD_METHOD).with("Allow", method + ", OPTIONS");
    if (r.query() == null) return Response.error(400, BAD_INPUT);
    switch (r.path()) {
      case "/api/state": return state(local);
      case "/api/viewport": return viewport(r);
      case "/api/tile": return tile(r);
      case "/api/cache": return cacheAction(r, false);
      default: return cacheAction(r, true);
    }
  }

  private Response state(boolean local) {
    StateSnapshot s = snapshot.get();
    String body = s.toJson(pluginVersion, local || settings.exposePlayerCoordinates, queue.pending(), queue.dropped());
    return Response.json(200, body);
  }

  private Response viewport(Request r) {
    Integer minX = integer(r, "minX", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    Integer maxX = integer(r, "maxX", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    Integer minZ = integer(r, "minZ", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    Integer maxZ = integer(r, "maxZ", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    Integer step = integer(r, "step", 1, 4096);
    UUID world = world(r);
    if (minX == null || maxX == null || minZ == null || maxZ == null || step == null || world == null || maxX <= minX
        || maxZ <= minZ) {
      return Response.error(400, BAD_INPUT);
    }
    long width = ((long) maxX - minX + step - 1) / step;
    long height = ((long) maxZ - minZ + step - 1) / step;
    if (width * height > MAX_CELLS) return Response.error(400, BAD_INPUT);
    return samples(r, world, minX, minZ, (int) width, (int) height, step);
  }

  private Response tile(Request r) {
    Integer size = integer(r, "size", 16, 512);
    Integer step = integer(r, "step", 1, 512);
    Integer x = integer(r, "x", -COORDINATE_LIMIT / 16, COORDINATE_LIMIT / 16);
    Integer z = integer(r, "z", -COORDINATE_LIMIT / 16, COORDINATE_LIMIT / 16);
    UUID world = world(r);
    if (size == null || step == null || x == null || z == null || world == null || Integer.bitCount(size) != 1
        || size % step != 0) {
      return Response.error(400, BAD_INPUT);
    }
    return samples(r, world, x * size, z * size, size / step, size / step, step);
  }

  private Response samples(Request r, UUID world, int minX, int minZ, int width, int height, int step) {
    WorldCache c = cache.existing(world);
    if (c == null) return Response.error(404, NO_WORLD);
    long revision = c.revision();
    String etag = "\"" + epoch + "-" + revision + "\"";
    String match = r.header("if-none-match");
    if (match != null && (match.equals(etag) || match.equals("W/" + etag))) {
      return Response.empty(304).with("ETag", etag).with("Cache-Control", "no-cache");
    }
    byte[] rgba = c.render(minX, minZ, width, height, step);
    String body = new Json().beginObject().member("world", world.toString()).member("revision", revision)
        .member("minX", minX).member("minZ", minZ).member("step", step).member("width", width)
        .member("height", height).member("rgba", Base64.getEncoder().encodeToString(rgba)).endObject().toString();
    return Response.json(200, body).with("Cache-Control", "no-cache").with("ETag", etag);
  }

  private Response cacheAction(Request r, boolean rebuild) {
    UUID world = world(r);
    if (world == null) return Response.error(400, BAD_INPUT);
    if (cache.existing(world) == null) return Response.error(404, NO_WORLD);
    if (rebuild) {
      actions.rebuild(world);
    } else {
      actions.clear(world);
    }
    return Response.json(202, "{\"accepted\":true}");
  }

  private static UUID world(Request r) {
    String text = r.query().get("world");
    if (text == null || !text.matches("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")) return null;
    return UUID.fromString(text);
  }

  private static Integer integer(Request r, String name, int min, int max) {
    String text = r.query().get(name);
    if (text == null || !text.matches("-?[0-9]{1,10}")) return null;
    long value = Long.parseLong(text);
    return value < min || value > max ? null : (int) value;
  }
}
