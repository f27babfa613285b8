// The catalogue library: model table, URL builders, recipes.
