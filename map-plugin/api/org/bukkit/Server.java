package org.bukkit;

import java.util.Collection;
import java.util.List;
import java.util.UUID;
import org.bukkit.entity.Player;
import org.bukkit.plugin.PluginManager;
import org.bukkit.scheduler.BukkitScheduler;

public interface Server {
  String getName();

  int getMaxPlayers();

  Collection<? extends Player> getOnlinePlayers();

  List<World> getWorlds();

  World getWorld(UUID uid);

  BukkitScheduler getScheduler();

  PluginManager getPluginManager();
}
