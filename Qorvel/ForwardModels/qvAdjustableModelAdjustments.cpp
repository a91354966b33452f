// The paper, solid and tint adjustments of the adjustable model builder.
