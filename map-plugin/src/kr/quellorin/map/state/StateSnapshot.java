package kr.quellorin.map.state;

import java.util.List;
import kr.quellorin.map.Json;
import kr.quellorin.map.cache.WorldCache;

// What the main thread last saw of the server: taken there every second and on joins and quits,
// read by the HTTP threads, never changed after it is made.
public record StateSnapshot(String serverName, int maxPlayers, List<PlayerState> players, List<WorldState> worlds,
    long generatedAt) {
  public static final int API_VERSION = 2;

  public record PlayerState(String name, String uuid, String world, String worldUuid, int x, int y, int z) {}

  public record WorldState(String name, String uuid, String environment, int spawnX, int spawnZ, WorldCache cache) {}

  public static StateSnapshot empty() {
    return new StateSnapshot("", 0, List.of(), List.of(), System.currentTimeMillis());
  }

  // The state document; positions only when `withPositions`.
  public String toJson(String pluginVersion, boolean withPositions, int pendingChunks, long droppedChunks) {
    Json json = new Json().beginObject()
        .member("apiVersion", API_VERSION)
        .member("pluginVersion", pluginVersion)
        .member("serverName", serverName)
        .member("online", players.size())
        .member("maxPlayers", maxPlayers);
    json.key("players").beginArray();
    for (PlayerState p : players) {
      json.beginObject().member("name", p.name()).member("uuid", p.uuid());
      if (withPositions) {
        json.member("world", p.world()).member("worldUuid", p.worldUuid())
            .member("x", p.x()).member("y", p.y()).member("z", p.z());
      }
      json.endObject();
    }
    json.endArray().key("worlds").beginArray();
    for (WorldState w : worlds) {
      WorldCache.Summary s = w.cache().summary();
      json.beginObject().member("name", w.name()).member("uuid", w.uuid()).member("environment", w.environment())
          .member("spawnX", w.spawnX()).member("spawnZ", w.spawnZ()).member("revision", s.revision())
          .member("updatedAt", s.updatedAt()).member("chunkCount", s.chunkCount()).member("sampleCount", s.sampleCount())
          .key("bounds");
      if (s.bounds() == null) {
        json.nullValue();
      } else {
        json.beginObject().member("minX", s.bounds()[0]).member("maxX", s.bounds()[1])
            .member("minZ", s.bounds()[2]).member("maxZ", s.bounds()[3]).endObject();
      }
      json.endObject();
    }
    json.endArray().key("cache").beginObject().member("pendingChunks", pendingChunks)
        .member("droppedChunks", droppedChunks).endObject()
        .member("generatedAt", generatedAt).endObject();
    return json.toString();
  }
}
