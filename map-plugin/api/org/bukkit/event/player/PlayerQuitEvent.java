package org.bukkit.event.player;

import org.bukkit.entity.Player;

public class PlayerQuitEvent extends PlayerEvent {
  public PlayerQuitEvent(Player who, String quitMessage) {
    super(who);
  }
}
