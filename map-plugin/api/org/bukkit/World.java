package org.bukkit;

import java.util.UUID;

public interface World {
  String getName();

  UUID getUID();

  Environment getEnvironment();

  Location getSpawnLocation();

  Chunk[] getLoadedChunks();

  boolean isChunkLoaded(int x, int z);

  Chunk getChunkAt(int x, int z);

  enum Environment {
    NORMAL,
    NETHER,
    THE_END,
    CUSTOM
  }
}
