"""Writes two seconds of small moving pictures to the AVI file named by the first argument
with OpenCV's own MJPEG writer (not the one it borrows from libavformat)."""

import sys

import cv2
import numpy

writer = cv2.VideoWriter(sys.argv[1], cv2.CAP_OPENCV_MJPEG, cv2.VideoWriter_fourcc(*"MJPG"),
                         25, (64, 48))
if not writer.isOpened():
    sys.exit("OpenCV could not open its MJPEG writer")
for frame in range(50):
    # A shade and a bar that move, so that the frames differ in size as a camera's would.
    picture = numpy.zeros((48, 64, 3), numpy.uint8)
    picture[:, :, 0] = frame * 5
    picture[frame % 48, :, 1] = 255
    picture[:, (frame * 3) % 64, 2] = 255
    writer.write(picture)
writer.release()
