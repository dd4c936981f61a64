package org.bukkit;

public class Location {
  private final World world;
  private final double x;
  private final double y;
  private final double z;

  public Location(World world, double x, double y, double z) {
    this.world = world;
    this.x = x;
    this.y = y;
    this.z = z;
  }

  public World getWorld() {
    return world;
  }

  public int getBlockX() {
    return (int) Math.floor(x);
  }

  public int getBlockY() {
    return (int) Math.floor(y);
  }

  public int getBlockZ() {
    return (int) Math.floor(z);
  }
}
