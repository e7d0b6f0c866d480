console.log('a b.js');
