# HOME-button menu layout: rectangles in the 608 x 456 menu area (origin in the middle,
# y upwards) and the message-table row of each button's label.
panel -220 150 220 -150
button 0 -180 100 180 40 back
button 1 -180 30 180 -30 reset
button 2 -180 -40 180 -100 menu
