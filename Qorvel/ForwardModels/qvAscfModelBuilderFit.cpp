// The fitting stages and the objective of qvAscfModelBuilder.
