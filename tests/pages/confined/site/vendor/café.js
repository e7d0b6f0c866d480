console.log('café.js');
