# Turns the tens-of-milliseconds knob of the time panel from 0 to 1 with the
# mouse, and shows what that does to the editor and to the audio. Run it in
# a folder of your own: quellan-host script ten-ms-drag.qs
move 5 5                           # the pointer away from every control
render before.wav 0.25 impulse     # the impulse comes out after 10000 samples
snapshot before.png
# 26 pixels up: at the default drag precision one pixel moves a knob by
# 0.05 x 0.02^0.8 = 0.0022 of its range, and a digit snaps to 1 once it has
# moved half of its step of 1/9.
drag @time-panel.digit3.knob-base 0 -26 13
move 5 5
wait 0.5
assert ADelay3 1                   # the plug-in's own text of the value
assert ADelay3 ~ 0.1111            # its automation value, 1/9
snapshot after.png
render after.wav 0.25 impulse      # now after 10000 - 441 = 9559 samples
