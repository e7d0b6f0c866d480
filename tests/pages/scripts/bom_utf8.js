var bom = '€ ü';
