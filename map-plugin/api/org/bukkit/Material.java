package org.bukkit;

// A few of the real constants; the plugin reads materials by name only.
public enum Material {
  AIR,
  STONE,
  GRASS_BLOCK,
  DIRT,
  SAND,
  WATER,
  LAVA,
  SNOW_BLOCK,
  OAK_LEAVES,
  NETHERRACK,
  END_STONE
}
