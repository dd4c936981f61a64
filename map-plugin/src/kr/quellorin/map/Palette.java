package kr.quellorin.map;

// Map colours of the surface blocks, chosen by material name so that the plugin runs on every
// server version whatever materials it knows.
public final class Palette {
  private static final String[][] RULES = {
    {"WATER", "3f76e4"}, {"KELP", "3f76e4"}, {"SEAGRASS", "3f76e4"}, {"LAVA", "d96415"},
    {"ICE", "a0a0ff"}, {"SNOW", "f8f8f8"}, {"POWDER_SNOW", "f8f8f8"},
    {"RED_SAND", "d5743a"}, {"SANDSTONE", "dbd3a0"}, {"SAND", "dbd3a0"},
    {"GRASS_BLOCK", "7fb238"}, {"MYCELIUM", "6f6265"}, {"MOSS", "5b7a2e"},
    {"LEAVES", "2f7d1e"}, {"LOG", "8f7748"}, {"WOOD", "8f7748"}, {"PLANKS", "a88754"},
    {"PODZOL", "815631"}, {"MUD", "3c3a3e"}, {"DIRT", "976d4d"}, {"FARMLAND", "8a5a30"},
    {"GRAVEL", "888888"}, {"CLAY", "a4a8b8"}, {"TERRACOTTA", "a05a3a"},
    {"NETHERRACK", "700200"}, {"SOUL", "51402d"}, {"NYLIUM", "7a2a2a"}, {"BASALT", "4c4c52"},
    {"BLACKSTONE", "2c262a"}, {"END_STONE", "dbde9e"}, {"OBSIDIAN", "15111e"},
    {"DEEPSLATE", "505055"}, {"STONE", "707070"}, {"ORE", "707070"}, {"ANDESITE", "7f7f7f"},
    {"DIORITE", "bcbcbc"}, {"GRANITE", "956755"}, {"BEDROCK", "333333"},
  };
  private static final int DEFAULT = 0x8a8a8a;

  private Palette() {}

  public static boolean isAir(String material) {
    return material.equals("AIR") || material.equals("CAVE_AIR") || material.equals("VOID_AIR");
  }

  // RGB of a material name.
  public static int colour(String material) {
    for (String[] rule : RULES) {
      if (material.contains(rule[0])) return Integer.parseInt(rule[1], 16);
    }
    return DEFAULT;
  }

  // The colour lightened where the ground rises towards the north, darkened where it falls.
  public static int shade(int rgb, int heightDelta) {
    double factor = 1.0 + Math.max(-0.25, Math.min(0.25, heightDelta * 0.06));
    int r = clamp((int) (((rgb >> 16) & 0xff) * factor));
    int g = clamp((int) (((rgb >> 8) & 0xff) * factor));
    int b = clamp((int) ((rgb & 0xff) * factor));
    return (r << 16) | (g << 8) | b;
  }

  private static int clamp(int v) {
    return Math.max(0, Math.min(255, v));
  }
}
