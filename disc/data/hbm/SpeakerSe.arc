# The sounds the menu plays through the remotes' speakers.
sound open
sound close
