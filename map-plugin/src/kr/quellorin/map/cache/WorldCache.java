package kr.quellorin.map.cache;

import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.util.HashMap;
import java.util.Map;
import java.util.UUID;

// The map samples of one world: per sampled chunk a square of colours (0 where nothing is known,
// else 0x01RRGGBB), `16 / step` on a side. Read by the HTTP threads, written by the main thread.
public final class WorldCache {
  private static final int FORMAT = 1;

  public final UUID world;
  public final int step;
  private final int side;
  private final Map<Long, int[]> chunks = new HashMap<>();
  private long revision;
  private long updatedAt;
  private boolean dirty;
  private int minChunkX = Integer.MAX_VALUE;
  private int maxChunkX = Integer.MIN_VALUE;
  private int minChunkZ = Integer.MAX_VALUE;
  private int maxChunkZ = Integer.MIN_VALUE;

  public WorldCache(UUID world, int step) {
    this.world = world;
    this.step = step;
    this.side = 16 / step;
  }

  public record Summary(long revision, long updatedAt, int chunkCount, long sampleCount, int[] bounds) {}

  public int side() {
    return side;
  }

  public synchronized void put(int chunkX, int chunkZ, int[] samples, long now) {
    chunks.put(key(chunkX, chunkZ), samples);
    minChunkX = Math.min(minChunkX, chunkX);
    maxChunkX = Math.max(maxChunkX, chunkX);
    minChunkZ = Math.min(minChunkZ, chunkZ);
    maxChunkZ = Math.max(maxChunkZ, chunkZ);
    touch(now);
  }

  public synchronized void clear(long now) {
    chunks.clear();
    minChunkX = minChunkZ = Integer.MAX_VALUE;
    maxChunkX = maxChunkZ = Integer.MIN_VALUE;
    touch(now);
  }

  public synchronized long revision() {
    return revision;
  }

  public synchronized Summary summary() {
    int[] bounds = chunks.isEmpty() ? null
        : new int[] {minChunkX * 16, maxChunkX * 16 + 15, minChunkZ * 16, maxChunkZ * 16 + 15};
    return new Summary(revision, updatedAt, chunks.size(), (long) chunks.size() * side * side, bounds);
  }

  // RGBA bytes of `width` × `height` cells of `cell` blocks each from (minX, minZ); a cell shows the
  // sample at its corner, transparent where nothing is known.
  public synchronized byte[] render(int minX, int minZ, int width, int height, int cell) {
    byte[] out = new byte[width * height * 4];
    for (int row = 0; row < height; row++) {
      int z = minZ + row * cell;
      for (int col = 0; col < width; col++) {
        int x = minX + col * cell;
        int[] samples = chunks.get(key(Math.floorDiv(x, 16), Math.floorDiv(z, 16)));
        if (samples == null) continue;
        int value = samples[(Math.floorMod(z, 16) / step) * side + Math.floorMod(x, 16) / step];
        if (value == 0) continue;
        int at = (row * width + col) * 4;
        out[at] = (byte) (value >> 16);
        out[at + 1] = (byte) (value >> 8);
        out[at + 2] = (byte) value;
        out[at + 3] = (byte) 0xff;
      }
    }
    return out;
  }

  public synchronized boolean takeDirty() {
    boolean was = dirty;
    dirty = false;
    return was;
  }

  public synchronized void write(DataOutputStream out) throws IOException {
    out.writeInt(FORMAT);
    out.writeInt(step);
    out.writeLong(revision);
    out.writeLong(updatedAt);
    out.writeInt(chunks.size());
    for (Map.Entry<Long, int[]> e : chunks.entrySet()) {
      out.writeLong(e.getKey());
      for (int v : e.getValue()) out.writeInt(v);
    }
  }

  // A cache file of another format or sample step is not used (the map is sampled anew).
  public static WorldCache read(UUID world, int step, DataInputStream in) throws IOException {
    WorldCache cache = new WorldCache(world, step);
    if (in.readInt() != FORMAT || in.readInt() != step) return cache;
    long revision = in.readLong();
    long updatedAt = in.readLong();
    int count = in.readInt();
    if (count < 0 || count > 4_000_000) throw new IOException("bad chunk count");
    for (int i = 0; i < count; i++) {
      long key = in.readLong();
      int[] samples = new int[cache.side * cache.side];
      for (int j = 0; j < samples.length; j++) samples[j] = in.readInt();
      cache.put((int) (key >> 32), (int) key, samples, updatedAt);
    }
    cache.revision = revision;
    cache.updatedAt = updatedAt;
    cache.dirty = false;
    return cache;
  }

  private void touch(long now) {
    revision++;
    updatedAt = now;
    dirty = true;
  }

  private static long key(int x, int z) {
    return ((long) x << 32) | (z & 0xffffffffL);
  }
}
