var legacy = 'naïve • ½';
