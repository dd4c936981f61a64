package org.bukkit.scheduler;

import org.bukkit.plugin.Plugin;

public interface BukkitScheduler {
  BukkitTask runTask(Plugin plugin, Runnable task);

  BukkitTask runTaskTimer(Plugin plugin, Runnable task, long delay, long period);

  void cancelTasks(Plugin plugin);
}
