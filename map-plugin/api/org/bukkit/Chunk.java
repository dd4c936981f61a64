package org.bukkit;

public interface Chunk {
  int getX();

  int getZ();

  World getWorld();

  ChunkSnapshot getChunkSnapshot();
}
