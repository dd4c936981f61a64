package org.bukkit;

public interface ChunkSnapshot {
  int getX();

  int getZ();

  int getHighestBlockYAt(int x, int z);

  Material getBlockType(int x, int y, int z);
}
