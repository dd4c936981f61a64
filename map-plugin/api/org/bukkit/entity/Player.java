package org.bukkit.entity;

import java.util.UUID;
import org.bukkit.Location;

public interface Player {
  String getName();

  UUID getUniqueId();

  Location getLocation();
}
