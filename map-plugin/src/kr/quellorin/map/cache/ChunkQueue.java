package kr.quellorin.map.cache;

import java.util.ArrayDeque;
import java.util.HashSet;
import java.util.Set;
import java.util.UUID;

// Chunks waiting to be sampled, each once, at most `limit` of them; a chunk beyond the bound is
// counted as dropped (it is sampled again when it loads again).
public final class ChunkQueue {
  public record Key(UUID world, int x, int z) {}

  private final int limit;
  private final ArrayDeque<Key> order = new ArrayDeque<>();
  private final Set<Key> queued = new HashSet<>();
  private long dropped;

  public ChunkQueue(int limit) {
    this.limit = limit;
  }

  public synchronized void offer(UUID world, int x, int z) {
    Key key = new Key(world, x, z);
    if (queued.contains(key)) return;
    if (order.size() >= limit) {
      dropped++;
      return;
    }
    order.addLast(key);
    queued.add(key);
  }

  public synchronized Key poll() {
    Key key = order.pollFirst();
    if (key != null) queued.remove(key);
    return key;
  }

  public synchronized void removeWorld(UUID world) {
    order.removeIf(k -> k.world().equals(world));
    queued.removeIf(k -> k.world().equals(world));
  }

  public synchronized int pending() {
    return order.size();
  }

  public synchronized long dropped() {
    return dropped;
  }
}
