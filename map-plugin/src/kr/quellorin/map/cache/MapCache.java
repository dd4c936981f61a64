package kr.quellorin.map.cache;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Map;
import java.util.UUID;
import java.util.concurrent.ConcurrentHashMap;

// Every world's samples and their files in plugins/QuellorinMap/cache/ (one "<uuid>.qmc" a world).
public final class MapCache {
  private static final String SUFFIX = ".qmc";

  private final Path folder;
  private final int step;
  private final Map<UUID, WorldCache> worlds = new ConcurrentHashMap<>();

  public MapCache(Path folder, int step) {
    this.folder = folder;
    this.step = step;
  }

  // The world's cache, read from its file the first time (an unreadable file starts it empty).
  public WorldCache world(UUID world) {
    return worlds.computeIfAbsent(world, this::load);
  }

  // The cache when the world has one, without making it.
  public WorldCache existing(UUID world) {
    return worlds.get(world);
  }

  public void saveDirty() throws IOException {
    Files.createDirectories(folder);
    for (WorldCache cache : worlds.values()) {
      if (!cache.takeDirty()) continue;
      Path file = folder.resolve(cache.world + SUFFIX);
      Path temp = folder.resolve(cache.world + SUFFIX + ".tmp");
      try (OutputStream raw = Files.newOutputStream(temp);
          DataOutputStream out = new DataOutputStream(new BufferedOutputStream(raw))) {
        cache.write(out);
      }
      Files.move(temp, file, StandardCopyOption.REPLACE_EXISTING);
    }
  }

  private WorldCache load(UUID world) {
    Path file = folder.resolve(world + SUFFIX);
    if (!Files.isRegularFile(file)) return new WorldCache(world, step);
    try (InputStream raw = Files.newInputStream(file);
        DataInputStream in = new DataInputStream(new BufferedInputStream(raw))) {
      return WorldCache.read(world, step, in);
    } catch (IOException e) {
      return new WorldCache(world, step);
    }
  }
}
